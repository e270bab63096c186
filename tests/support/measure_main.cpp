// Runs a command and writes "<exit status> <peak resident KiB>" to a file; the exit status
// is -1 when the command did not exit normally.
//   quarnex_test_measure RESULT_FILE COMMAND [ARGUMENT...]
// The test suite starts the program under test through this small process, so that the
// child's peak memory starts from a small process, not from a copy of the test process.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  // An interrupt sent to the group is for the command: this process stays to report.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_IGN);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) return 2;
  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 2;
  std::fprintf(result, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  std::fclose(result);
  return 0;
}
