#include "driver/console_report.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/messages.h"
#include "driver/console_text.h"
#include "driver/platform/clock.h"
#include "driver/platform/console.h"
#include "driver/platform/process.h"
#include "driver/platform/status_row.h"
#include "driver/summary.h"

namespace quarnex::driver {
namespace {

// The whole-archive line is drawn at most this often: ten times a second.
constexpr std::uint32_t REDRAW_MS = 100;

// The characters a terminal shows for UTF-8 text: one for each byte that starts one.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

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
ConsoleReport::ConsoleReport(ReportStyle style)
    : style_(style),
      startTicks_(platform::tickCountMs()),
      live_(platform::consoleShowsProgress()) {}

// An interrupted run ends without a summary: the terminal gets its last row back anyway.
ConsoleReport::~ConsoleReport() {
  stopProgress();
}

void ConsoleReport::showWholeProgress(const EntryList& entries, std::size_t count,
                                      std::uint64_t storedBytes) {
  if (!live_ || !platform::statusRowPossible()) return;
  entries_ = entries;
  progress_.emplace(count, storedBytes, startTicks_);
  redrawProgress(true);
}

void ConsoleReport::skipped(std::size_t index, const std::optional<std::string>& path,
                            const std::string& reason) {
  const std::string subject = path ? consoleSafe(*path) : "entry " + std::to_string(index);
  endLine(subject + " skipped: " + consoleSafe(reason));
  entryDone(storedSizeOf(index));
}

// Said as any other entry that is not written, but counted apart: it is what was asked.
void ConsoleReport::kept(std::size_t index, const std::string& path) {
  // Quiet, it is one of the files the closing line counts: what was asked needs no line.
  if (!style_.quiet) endLine(consoleSafe(path) + " skipped: " + KEPT_REASON);
  entryDone(storedSizeOf(index));
}

void ConsoleReport::started(std::size_t /*index*/, const std::string& path,
                            std::uint32_t storedSize) {
  write(consoleSafe(path) + (style_.comparing ? " comparing " : " inflating "));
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
  if (!live_) return;
  printDotsUpTo(dotsDue(storedSize_, consumed));
  if (progress_) {
    progress_->moving(consumed);
    redrawProgress(false);
  }
}

namespace {
// How an entry of `bytes` bytes compares with its file, as its line ends.
std::string comparisonWords(const Comparison& comparison, std::uint64_t bytes) {
  switch (comparison.kind) {
    case Comparison::Kind::same:
      return "same";
    case Comparison::Kind::missing:
      return "missing";
    case Comparison::Kind::replaced:
      return "replaced by a later entry";
    case Comparison::Kind::notAFile:
      return "differs: " + comparison.what;
    case Comparison::Kind::differs:
      break;
  }
  if (comparison.offset < comparison.fileSize && comparison.offset < bytes) {
    return "differs at offset " + std::to_string(comparison.offset);
  }
  return "differs: the file has " + std::to_string(comparison.fileSize) + " bytes, the entry " +
         std::to_string(bytes);
}

// What a quiet comparison leaves out: an entry that is as its file is, or whose file a
// later entry writes.
bool agrees(const Comparison& comparison) {
  return comparison.kind == Comparison::Kind::same || comparison.kind == Comparison::Kind::replaced;
}
}  // namespace

// Whatever became of the data, the line has all its dots.
void ConsoleReport::finished(const std::optional<std::string>& failure, std::uint64_t bytes) {
  printDotsUpTo(dotsTotal_);
  if (failure) {
    endLine("failed: " + consoleSafe(*failure));
  } else {
    endWhole(bytes);
  }
  comparison_.reset();
  entryDone(storedSize_);
}

// A file that could not be read is no fault of the entry: not counted as damaged.
void ConsoleReport::finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                                 std::uint64_t bytesWritten) {
  if (fault == EntryFault::cannotRead) ++unwritable_;
  finished(failure, bytesWritten);
}

void ConsoleReport::endWhole(std::uint64_t bytes) {
  if (!style_.comparing || !comparison_) {
    heldLine_.clear();  // quiet: an entry written whole has no line
    if (!style_.quiet) endLine("ok");
    return;
  }
  if (style_.quiet && agrees(*comparison_)) {
    heldLine_.clear();
    return;
  }
  endLine(comparisonWords(*comparison_, bytes));
}

// Testing, the data was never read: such an entry is not counted as damaged.
void ConsoleReport::notCreated(const std::string& reason) {
  if (!style_.testing) {
    finished(reason, 0);
    return;
  }
  printDotsUpTo(dotsTotal_);
  ++unwritable_;
  endLine("failed: " + consoleSafe(reason));
  entryDone(storedSize_);
}

void ConsoleReport::decoderUnavailable() {
  endLine(std::string(NO_DECODER_WORDS));
}

// The dots shown so far stay: they are what the user saw move.
void ConsoleReport::interrupted(bool oldFileKept) {
  endLine(oldFileKept ? "interrupted; the old file is kept" : "interrupted");
}

bool ConsoleReport::stopRequested() const {
  return platform::interruptSignal() != 0;
}

void ConsoleReport::summarize(std::int32_t fileCount, const ExtractCounts& counts) {
  stopProgress();
  if (style_.errorsOnly) return;
  const std::uint32_t now = platform::tickCountMs();
  const std::uint64_t bytes = counts.bytesWritten;
  if (!style_.testing) {
    platform::consoleWriteLine(summaryLine(fileCount, startTicks_, now, bytes));
    return;
  }
  if (style_.comparing) {
    platform::consoleWriteLine(summaryLine(fileCount, startTicks_, now, bytes, "Compared") + ": " +
                               std::to_string(counts.same) + " same, " +
                               std::to_string(counts.differing) + " differ, " +
                               std::to_string(counts.missing) + " missing");
    return;
  }
  platform::consoleWriteLine(summaryLine(fileCount, startTicks_, now, bytes, "Tested") + ": " +
                             std::to_string(counts.written) + " whole, " +
                             std::to_string(damaged(counts)) + " damaged");
}

std::size_t ConsoleReport::damaged(const ExtractCounts& counts) const {
  return counts.failed >= unwritable_ ? counts.failed - unwritable_ : 0;
}

std::optional<std::string> ConsoleReport::closingLine(const ExtractCounts& counts) const {
  if (style_.comparing) {
    if (everyEntrySame(counts)) return std::nullopt;
    return "Not the same: " + counted({{counts.differing, "differ"},
                                       {counts.missing, "missing"},
                                       {damaged(counts), "damaged"},
                                       {unwritable_, "failed"},
                                       {counts.skipped, "skipped"}});
  }
  if (style_.errorsOnly && everyEntryExtracted(counts)) return std::nullopt;
  if (style_.testing) {
    if (counts.failed + counts.skipped + counts.kept == 0) return std::nullopt;
    return "Not whole: " + counted({{damaged(counts), "damaged"},
                                    {unwritable_, "failed"},
                                    {counts.skipped, "skipped"},
                                    {counts.kept, keptWords(counts.kept)}});
  }
  return notWrittenLine(counts.failed, counts.skipped, counts.kept);
}

// A line's pieces: shown as they come, or held (quiet) until the line proves worth showing.
void ConsoleReport::write(const std::string& text) {
  if (style_.quiet) {
    heldLine_ += text;
  } else {
    platform::consoleWrite(text);
    column_ += characters(text);
  }
}

void ConsoleReport::endLine(const std::string& text) {
  const std::string line = heldLine_ + text;
  heldLine_.clear();
  const std::size_t column = column_ + characters(line);
  column_ = 0;
  if (!progress_) {
    platform::consoleWriteLine(line);
    return;
  }
  platform::consoleWrite(line);
  platform::consoleWriteLine(platform::statusRowLineEnd(column));
}

void ConsoleReport::printDotsUpTo(std::uint64_t due) {
  if (due <= dotsPrinted_) return;
  const std::string dots(static_cast<std::size_t>(due - dotsPrinted_), '.');
  dotsPrinted_ = due;
  if (style_.quiet) {
    heldLine_ += dots;
  } else {
    platform::consoleWriteProgress(dots);
    column_ += dots.size();
  }
}

std::uint32_t ConsoleReport::storedSizeOf(std::size_t index) const {
  return index < entries_.size() ? entries_[index].storedSize : 0;
}

void ConsoleReport::entryDone(std::uint32_t storedSize) {
  if (!progress_) return;
  progress_->entryDone(storedSize);
  // The last state is shown whenever it comes; a row that a stop or a resize gave back is
  // taken again at this line start.
  redrawProgress(progress_->complete() || !platform::statusRowHeld());
}

void ConsoleReport::redrawProgress(bool now) {
  const std::uint32_t ticks = platform::tickCountMs();
  if (!now && ticks - lastDrawn_ < REDRAW_MS) return;
  lastDrawn_ = ticks;
  // The platform cuts the line to the terminal's width, which may change meanwhile.
  platform::statusRowShow(progress_->line(ticks, std::numeric_limits<std::size_t>::max()), column_);
}

void ConsoleReport::stopProgress() {
  if (!progress_) return;
  progress_.reset();
  platform::statusRowClose();
}

}  // namespace quarnex::driver
