#pragma once

// Runs the real quarnex binary the way a user does, in a scratch working directory. For the
// Windows build it runs under a runner (wine); every line end must then reach the output as
// CR LF, and is handed to the test as a plain line feed so that expectations stay the same.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/archive_writer.h"

namespace quarnex::testing {

struct ProgramRun {
  int exitStatus = -1;        // -1 when the program did not exit normally (a crash)
  std::string output;         // everything written to standard output
  std::string errors;         // standard error, when RunOptions::captureErrors asked for it
  std::size_t resizedAt = 0;  // how much output had come when the terminal was resized
  long peakMemoryKb = 0;      // the child's peak resident set
  double seconds = 0;         // wall-clock time of the run
};

// True when the program under test is the Windows build.
bool testingWindowsBuild();

// How the program is started and watched; the default is a plain run with its standard
// output read through a pipe to the end.
struct RunOptions {
  // "NAME=value" settings added to the program's environment.
  std::vector<std::string> environment{};
  // Start it with standard input and output closed (nothing is read then).
  bool closeStandardInputOutput = false;
  // Standard output goes to this file instead of the pipe (such as /dev/full, which takes no
  // byte): ProgramRun::output stays empty.
  std::string standardOutputFile{};
  // Close the reading end of the pipe once this many lines have arrived (0: never).
  std::size_t closeOutputAfterLines = 0;
  // RLIMIT_FSIZE for the program, in bytes (0: none).
  std::uint64_t fileSizeLimit = 0;
  // Standard output is a pseudo-terminal (raw: no line-end translation) instead of a pipe,
  // of this size (0 by 0: one that does not say its size).
  bool terminal = false;
  unsigned short terminalRows = 0;
  unsigned short terminalColumns = 0;
  // Called like interruptWhen; when it returns true the terminal takes the size below, once.
  std::function<bool(const std::string& output)> resizeWhen{};
  unsigned short resizedRows = 0;
  unsigned short resizedColumns = 0;
  // Called with everything read so far after each read; when it returns true, the program
  // is sent `interruptSignal` (SIGINT: as Ctrl-C would), and reading goes on to the end.
  std::function<bool(const std::string& output)> interruptWhen{};
  int interruptSignal = 2;
  // Sends the same signal once more this many milliseconds after the first (-1: never).
  int secondSignalAfterMs = -1;
  // RLIMIT_AS (bytes) and RLIMIT_NOFILE for the program (0: as the tests have them).
  std::uint64_t addressSpaceLimit = 0;
  std::uint64_t openFileLimit = 0;
  // Standard error goes into ProgramRun::errors instead of the test's own.
  bool captureErrors = false;
  // Standard output carries bytes, not lines: handed over as they came, CR LF and all.
  bool binaryOutput = false;
  // A run still going after this long is killed, and counts as a crash.
  double timeoutSeconds = 300;
};

// Standard error with the system's words for a file that cannot be opened masked as
// "<reason>" on Windows, where they are Wine's or Windows' own.
std::string maskOpenReasons(const std::string& errors);

ProgramRun runQuarnex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      const RunOptions& options = {});

// A fresh directory below the system's temporary directory, removed again with all its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const Bytes& content) const;
  // Every regular file below the directory, by relative path, with its content.
  std::vector<std::pair<std::string, Bytes>> files() const;
  // Relative paths of every file and directory below the directory, sorted.
  std::vector<std::string> listing() const;

 private:
  std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);
// Relative paths of every file and directory below `root`, sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

// The three lines every run on one archive starts with.
std::string preamble(const std::string& archivePath);
// The summary line with its measured seconds and rate replaced by "S" and "R".
std::string maskSummary(const std::string& output);

}  // namespace quarnex::testing
