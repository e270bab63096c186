#include "driver/console_report.h"

#include <limits>

#include "driver/console_text.h"
#include "driver/summary.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

namespace quarnex::driver {

std::uint64_t dotCount(std::uint32_t storedSize) {
  const std::uint64_t chunks = (std::uint64_t{storedSize} + CHUNK_SIZE - 1) / CHUNK_SIZE;
  const std::uint32_t interval = storedSize / DOT_DIVISOR;
  if (chunks == 0) return 0;
  return interval == 0 ? 1 : (chunks - 1) / interval + 1;
}

std::uint64_t dotsDue(std::uint32_t storedSize, std::uint64_t consumed) {
  if (consumed >= storedSize) return dotCount(storedSize);
  const std::uint64_t chunk = consumed / CHUNK_SIZE;  // the chunk about to be taken
  const std::uint32_t interval = storedSize / DOT_DIVISOR;
  return interval == 0 ? 1 : chunk / interval + 1;
}

// The clock starts before the first entry.
ConsoleReport::ConsoleReport()
    : startTicks_(platform::tickCountMs()), live_(platform::consoleShowsProgress()) {}

void ConsoleReport::skipped(std::size_t index, const std::optional<std::string>& path,
                            const std::string& reason) {
  ++troubles_;
  const std::string subject = path ? consoleSafe(*path) : "entry " + std::to_string(index);
  platform::consoleWriteLine(subject + " skipped: " + consoleSafe(reason));
}

void ConsoleReport::started(std::size_t /*index*/, const std::string& path,
                            std::uint32_t storedSize) {
  platform::consoleWrite(consoleSafe(path));
  platform::consoleWrite(" inflating ");
  storedSize_ = storedSize;
  dotsTotal_ = dotCount(storedSize);
  dotsPrinted_ = 0;
}

// Where a terminal shows the dots as they come, data moves in pieces that end where a dot
// falls due; elsewhere nobody sees the line before its end, and data moves in one piece.
std::uint64_t ConsoleReport::progressWantedAfter(std::uint32_t storedSize,
                                                 std::uint64_t consumed) const {
  const std::uint64_t shown = dotsDue(storedSize, consumed);
  if (!live_ || shown >= dotCount(storedSize)) return std::numeric_limits<std::uint64_t>::max();
  return shown * (storedSize / DOT_DIVISOR) * CHUNK_SIZE;  // where the next dot falls due
}

void ConsoleReport::progressed(std::uint64_t consumed) {
  if (live_) printDotsUpTo(dotsDue(storedSize_, consumed));
}

// Whatever became of the data, the line has all its dots.
void ConsoleReport::finished(const std::optional<std::string>& failure,
                             std::uint64_t bytesWritten) {
  printDotsUpTo(dotsTotal_);
  bytesOut_ += bytesWritten;
  if (failure) ++troubles_;
  platform::consoleWriteLine(failure ? "failed: " + consoleSafe(*failure) : "ok");
}

void ConsoleReport::decoderUnavailable() {
  ++troubles_;
  platform::consoleWriteLine("error initializing zlib");
}

// The dots shown so far stay: they are what the user saw move.
void ConsoleReport::interrupted(bool oldFileKept) {
  platform::consoleWriteLine(oldFileKept ? "interrupted; the old file is kept" : "interrupted");
}

bool ConsoleReport::stopRequested() const {
  return platform::interruptSignal() != 0;
}

void ConsoleReport::summarize(std::int32_t fileCount) {
  platform::consoleWriteLine(
      summaryLine(fileCount, startTicks_, platform::tickCountMs(), bytesOut_));
}

void ConsoleReport::printDotsUpTo(std::uint64_t due) {
  if (due <= dotsPrinted_) return;
  platform::consoleWriteProgress(std::string(static_cast<std::size_t>(due - dotsPrinted_), '.'));
  dotsPrinted_ = due;
}

}  // namespace quarnex::driver
