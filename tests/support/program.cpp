#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace quarnex::testing {

bool testingWindowsBuild() {
  return std::string(QUARNEX_RUNNER) == "wine";
}

namespace {
// Windows writes a line end as CR LF: each must be whole, and becomes LF for the comparison.
std::string plainLineEnds(const std::string& output) {
  std::string plain;
  plain.reserve(output.size());
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] == '\r' && at + 1 < output.size() && output[at + 1] == '\n') continue;
    if (output[at] == '\n' && (at == 0 || output[at - 1] != '\r')) {
      ADD_FAILURE() << "a line end without CR at byte " << at << " of:\n" << output;
    }
    plain.push_back(output[at]);
  }
  return plain;
}
}  // namespace

namespace {

// Where the program's standard output goes: a pipe, or a pseudo-terminal in raw mode.
struct OutputChannel {
  int readEnd = -1;
  int writeEnd = -1;
};

OutputChannel openChannel(const RunOptions& options) {
  OutputChannel channel;
  if (options.terminal) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = options.terminalRows;
    size.ws_col = options.terminalColumns;
    if (openpty(&channel.readEnd, &channel.writeEnd, nullptr, &raw, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
  } else {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    channel.readEnd = ends[0];
    channel.writeEnd = ends[1];
  }
  return channel;
}

[[noreturn]] void startChild(const OutputChannel& channel, const RunOptions& options,
                             const std::filesystem::path& workingDirectory,
                             std::vector<char*>& argv, int errorsFile) {
  setpgid(0, 0);  // one group, so an interrupt reaches the program under the measuring process
  if (errorsFile >= 0) {
    dup2(errorsFile, STDERR_FILENO);
    close(errorsFile);
  }
  if (options.closeStandardInputOutput) {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
  } else if (!options.standardOutputFile.empty()) {
    const int file = open(options.standardOutputFile.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
  } else {
    dup2(channel.writeEnd, STDOUT_FILENO);
  }
  close(channel.readEnd);
  close(channel.writeEnd);
  for (const auto& [resource, value] : {std::pair{RLIMIT_FSIZE, options.fileSizeLimit},
                                        std::pair{RLIMIT_AS, options.addressSpaceLimit},
                                        std::pair{RLIMIT_NOFILE, options.openFileLimit}}) {
    if (value == 0) continue;
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
  }
  if (chdir(workingDirectory.c_str()) != 0) _exit(126);
  // Wine's own diagnostics (a fresh wineserver's explorer.exe failing without a display,
  // under whichever run starts it) would land in the program's standard error, which the
  // tests compare. A run may still ask for them.
  if (testingWindowsBuild()) setenv("WINEDEBUG", "-all", 0);
  for (const std::string& setting : options.environment) {
    putenv(const_cast<char*>(setting.c_str()));
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

// Reads everything the program writes, acting on the options on the way; returns false
// when the run outlived its time and was killed.
bool readOutput(int readEnd, pid_t child, const RunOptions& options, ProgramRun& run,
                std::chrono::steady_clock::time_point started) {
  std::string& output = run.output;
  bool interrupted = false;
  bool resized = false;
  char buffer[65536];
  for (;;) {
    const double left =
        options.timeoutSeconds -
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (left <= 0) {
      kill(-child, SIGKILL);
      return false;
    }
    pollfd ready{readEnd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::min(left, 1.0) * 1000) + 1) == 0) continue;
    const ssize_t got = read(readEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;  // the end, or EIO once a terminal's last writer is gone
    output.append(buffer, static_cast<std::size_t>(got));
    if (options.closeOutputAfterLines > 0 &&
        static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) >=
            options.closeOutputAfterLines) {
      return true;
    }
    if (!resized && options.resizeWhen && options.resizeWhen(output)) {
      winsize size{};
      size.ws_row = options.resizedRows;
      size.ws_col = options.resizedColumns;
      ioctl(readEnd, TIOCSWINSZ, &size);
      run.resizedAt = output.size();
      resized = true;
    }
    if (!interrupted && options.interruptWhen && options.interruptWhen(output)) {
      kill(-child, options.interruptSignal);
      if (options.secondSignalAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.secondSignalAfterMs));
        kill(-child, options.interruptSignal);
      }
      interrupted = true;
    }
  }
}

// Waits for the child until the run's time is up, then kills its whole group.
bool waitWithin(pid_t child, double timeoutSeconds, std::chrono::steady_clock::time_point started) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
        timeoutSeconds) {
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    usleep(2000);
  }
  return true;
}

// Wine's own words when it could not start the program at all (seen now and then on a
// loaded machine with two cores): quarnex.exe never says them.
bool wineCouldNotStart(const ProgramRun& run) {
  constexpr std::string_view WORDS = "ShellExecuteEx failed";
  return run.output.find(WORDS) != std::string::npos || run.errors.find(WORDS) != std::string::npos;
}

ProgramRun runOnce(const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDirectory, const RunOptions& options) {
  // The program runs under a small measuring process that reports its exit status and peak
  // memory through a file.
  char resultName[] = "/tmp/quarnex-run-XXXXXX";
  const int resultFile = mkstemp(resultName);
  if (resultFile < 0) throw std::runtime_error("mkstemp failed");
  close(resultFile);
  std::vector<std::string> argv{QUARNEX_MEASURE, resultName};
  if (!std::string(QUARNEX_RUNNER).empty()) argv.emplace_back(QUARNEX_RUNNER);
  argv.emplace_back(QUARNEX_BINARY);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  char errorsName[] = "/tmp/quarnex-errors-XXXXXX";
  const int errorsFile = options.captureErrors ? mkstemp(errorsName) : -1;
  if (options.captureErrors && errorsFile < 0) throw std::runtime_error("mkstemp failed");

  const OutputChannel channel = openChannel(options);
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) startChild(channel, options, workingDirectory, pointers, errorsFile);
  setpgid(child, child);
  close(channel.writeEnd);
  if (errorsFile >= 0) close(errorsFile);
  ProgramRun run;
  bool finished = readOutput(channel.readEnd, child, options, run, started);
  close(channel.readEnd);
  finished = waitWithin(child, options.timeoutSeconds, started) && finished;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ifstream result(resultName);
  if (!finished || !(result >> run.exitStatus >> run.peakMemoryKb)) run.exitStatus = -1;
  std::filesystem::remove(resultName);
  if (options.captureErrors) {
    const Bytes errors = readFile(errorsName);
    run.errors.assign(errors.begin(), errors.end());
    std::filesystem::remove(errorsName);
  }
  if (testingWindowsBuild() && !wineCouldNotStart(run)) {
    if (!options.binaryOutput) run.output = plainLineEnds(run.output);
    run.errors = plainLineEnds(run.errors);
  }
  return run;
}

}  // namespace

ProgramRun runQuarnex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory, const RunOptions& options) {
  ProgramRun run = runOnce(arguments, workingDirectory, options);
  // Now and then Wine's own loader fails an assertion as the process exits ("Inconsistency
  // detected by ld.so: dl-fini.c"), after the program has done its work, and the status is
  // 127, which quarnex.exe never returns. Such a run is made once more: the program
  // replaces what it wrote the first time.
  // Wine may also fail to start the program (its "ShellExecuteEx failed"); then it did
  // nothing, and is started once more as well.
  if (testingWindowsBuild() && (run.exitStatus == 127 || wineCouldNotStart(run)))
    run = runOnce(arguments, workingDirectory, options);
  if (testingWindowsBuild() && wineCouldNotStart(run)) {
    ADD_FAILURE() << "Wine could not start the program, twice:\n" << run.output << run.errors;
  }
  return run;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests may leave unwritable directories behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write(const std::string& name, const Bytes& content) const {
  const std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  return file;
}

namespace {
// The path below `root`, by plain prefix removal: std::filesystem::relative would resolve
// every component on disk, which costs a stat per level of very deep trees.
std::string below(const std::filesystem::path& root, const std::filesystem::path& path) {
  return path.string().substr(root.string().size() + 1);
}
}  // namespace

std::vector<std::pair<std::string, Bytes>> ScratchDir::files() const {
  std::vector<std::pair<std::string, Bytes>> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file())
      found.emplace_back(below(path_, entry.path()), readFile(entry.path()));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> ScratchDir::listing() const {
  return listTree(path_);
}

std::vector<std::string> listTree(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    found.push_back(below(root, entry.path()));
  }
  std::sort(found.begin(), found.end());
  return found;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes content;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.insert(content.end(), buffer, buffer + in.gcount());
  }
  return content;
}

std::string preamble(const std::string& archivePath) {
  return "Tovimar quarnex.exe, alpha2\nUnpacking " + archivePath + "\n";
}

// The summary, "Unpacked N files in S seconds (RkB/sec)" or "Tested …", is the last line or
// the one before the closing line; its seconds and rate are masked wherever it stands.
std::string maskSummary(const std::string& output) {
  std::string masked;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    end = end == std::string::npos ? output.size() : end + 1;
    std::string line = output.substr(from, end - from);
    const std::size_t seconds = line.find(" files in ");
    const std::size_t rate = line.find("kB/sec)");
    if ((line.starts_with("Unpacked ") || line.starts_with("Tested ") ||
         line.starts_with("Compared ")) &&
        seconds != std::string::npos && rate != std::string::npos && seconds < rate) {
      line = line.substr(0, seconds) + " files in S seconds (RkB/sec)" + line.substr(rate + 7);
    }
    masked += line;
    from = end;
  }
  return masked;
}

std::string maskOpenReasons(const std::string& errors) {
  if (!testingWindowsBuild()) return errors;
  std::string masked = errors;
  const std::string marker = "quarnex: cannot open ";
  for (std::size_t at = masked.find(marker); at != std::string::npos;
       at = masked.find(marker, at + 1)) {
    const std::size_t end = masked.find('\n', at);
    const std::size_t words = masked.rfind(": ", end) + 2;
    if (masked.compare(words, end - words, "Is a directory") != 0) {
      masked.replace(words, end - words, "<reason>");
    }
  }
  return masked;
}

}  // namespace quarnex::testing
