#include "driver/driver.h"

#include <cstdlib>
#include <string>

#include "driver/console_report.h"
#include "driver/console_text.h"
#include "platform/console.h"
#include "platform/process.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {
namespace {

constexpr const char* BANNER = "Tovimar quarnex.exe, alpha2";
constexpr const char* USAGE = "Usage: quarnex.exe <FILE>.bfs";
constexpr const char* INVALID_FILE = "File is no valid bfs1 (flatout2) file!";
constexpr const char* DAMAGED = "Archive is damaged: ";
// The working directory could not be opened to write into (nothing was written).
constexpr const char* NO_FOLDER = "Cannot write into the working directory: ";
// The most workers QUARNEX_WORKERS may ask for.
constexpr unsigned long MOST_WORKERS = 16;

// Threads moving data: one per usable processor (0 asks the library for that), or
// QUARNEX_WORKERS (1 to 16) where set, for a machine shared with other work, or to compare
// runs.
std::size_t workerCount() {
  const char* setting = std::getenv("QUARNEX_WORKERS");
  if (setting != nullptr) {
    char* end = nullptr;
    const unsigned long asked = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && asked >= 1 && asked <= MOST_WORKERS) {
      return static_cast<std::size_t>(asked);
    }
  }
  return 0;
}

// Reads the archive at `path` and extracts it into the working directory; returns the
// exit status. A file that cannot be opened is rejected like any other foreign file.
int unpack(const std::string& path) {
  const Archive archive = Archive::open(path);
  switch (archive.status()) {
    case Archive::Status::cannotOpen:
    case Archive::Status::notAnArchive:
      platform::consoleWrite(INVALID_FILE);  // the run's last words: flushed at exit
      return 0;
    case Archive::Status::damaged:
      platform::consoleWriteLine(DAMAGED + archive.problem());
      return 0;
    case Archive::Status::ok:
      break;
  }
  ConsoleReport report;
  ExtractOptions options;
  options.workers = workerCount();
  const ExtractResult result = archive.extract(".", report, options);
  switch (result.status) {
    case ExtractResult::Status::completed:
      report.summarize(archive.declaredFileCount());
      return 0;
    case ExtractResult::Status::decoderUnavailable:
      return 0;  // the run ends at once, and without a summary
    case ExtractResult::Status::interrupted:
      // The run did not finish: no summary, and the status of the interrupt.
      return platform::interruptedExitStatus(platform::interruptSignal());
    case ExtractResult::Status::archiveUnusable:
    case ExtractResult::Status::folderUnusable:
      platform::consoleWriteLine(NO_FOLDER + consoleSafe(result.problem));
      return 0;
  }
  return 0;
}

}  // namespace

int runMain(int argc, const char* const* argv) {
  platform::prepareProcess();
  platform::consoleWriteLine(BANNER);
  if (argc != 2) {
    platform::consoleWriteLine(USAGE);
    return 1;
  }
  const std::string path = argv[1];
  platform::consoleWriteLine("Unpacking " + path);
  platform::catchInterrupts();
  return unpack(path);
}

}  // namespace quarnex::driver
