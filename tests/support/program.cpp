#include "support/program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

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

ProgramRun runQuarnex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      const std::vector<std::string>& environment) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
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

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  ProgramRun run;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ifstream result(resultName);
  if (!(result >> run.exitStatus >> run.peakMemoryKb)) run.exitStatus = -1;
  std::filesystem::remove(resultName);
  if (testingWindowsBuild()) run.output = plainLineEnds(run.output);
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
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    found.push_back(below(path_, entry.path()));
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

std::string maskSummary(const std::string& output) {
  // Only the last line can be the summary: "Unpacked N files in S seconds (RkB/sec)".
  const std::size_t lineStart = output.rfind('\n', output.size() < 2 ? 0 : output.size() - 2);
  const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  const std::size_t seconds = output.find(" files in ", from);
  const std::size_t rate = output.find(" seconds (", from);
  if (output.compare(from, 9, "Unpacked ") != 0 || seconds == std::string::npos ||
      rate == std::string::npos || !output.ends_with("kB/sec)\n")) {
    return output;
  }
  return output.substr(0, seconds) + " files in S seconds (RkB/sec)\n";
}

}  // namespace quarnex::testing
