#include "driver/driver.h"

#include <cstdlib>
#include <string>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "driver/console_report.h"
#include "extract/extract.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "platform/process.h"

namespace quarnex::driver {
namespace {

constexpr const char* BANNER = "Tovimar quarnex.exe, alpha2";
constexpr const char* USAGE = "Usage: quarnex.exe <FILE>.bfs";
constexpr const char* INVALID_FILE = "File is no valid bfs1 (flatout2) file!";
constexpr const char* DAMAGED = "Archive is damaged: ";

// Threads moving data: one per usable processor, or QUARNEX_WORKERS (1 to 16) where set,
// for a machine shared with other work, or to compare runs.
std::size_t workerCount() {
  const char* setting = std::getenv("QUARNEX_WORKERS");
  if (setting != nullptr) {
    char* end = nullptr;
    const unsigned long asked = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0' && asked >= 1 && asked <= extract::MAX_WORKERS) {
      return static_cast<std::size_t>(asked);
    }
  }
  return extract::defaultWorkerCount();
}

// Reads the archive at `path` and extracts it; returns the exit status. A file that cannot
// be opened reads as an empty one, which fails the magic test like any other foreign file.
int unpack(const std::string& path) {
  const platform::InputFile file = platform::InputFile::open(path);
  const archive::FileSource source(file);
  const archive::ArchiveRead read = archive::readArchive(source);
  switch (read.outcome) {
    case archive::ArchiveRead::Outcome::notAnArchive:
      platform::consoleWrite(INVALID_FILE);  // the run's last words: flushed at exit
      return 0;
    case archive::ArchiveRead::Outcome::damaged:
      platform::consoleWriteLine(DAMAGED + read.damage.message);
      return 0;
    case archive::ArchiveRead::Outcome::read:
      break;
  }
  const archive::Archive& tables = read.archive;
  ConsoleReport report;
  switch (extract::extractAll(file, tables.names, tables.records, report, workerCount())) {
    case extract::ExtractResult::completed:
      report.summarize(tables.header.fileCount);
      return 0;
    case extract::ExtractResult::decoderUnavailable:
      return 0;  // the run ends at once, and without a summary
    case extract::ExtractResult::interrupted:
      // The run did not finish: no summary, and the status of the interrupt.
      return platform::interruptedExitStatus(platform::interruptSignal());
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
