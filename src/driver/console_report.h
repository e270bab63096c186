#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/whole_progress.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {

// Progress dots count chunks of this many stored bytes.
inline constexpr std::size_t CHUNK_SIZE = 4096;
// An entry gets a dot for every (storedSize / DOT_DIVISOR)-th chunk, so at most 20 dots.
inline constexpr std::uint32_t DOT_DIVISOR = 40960;

// The dots of an entry of `storedSize` bytes: one before its first chunk, then one before
// every (storedSize / DOT_DIVISOR)-th chunk after it; a single one when that interval is 0.
std::uint64_t dotCount(std::uint32_t storedSize);
// How many of those dots are due once `consumed` stored bytes have been taken and the
// entry is about to take more: those of every chunk begun so far. All of them at the end.
std::uint64_t dotsDue(std::uint32_t storedSize, std::uint64_t consumed);

// How a run is reported.
struct ReportStyle {
  bool testing = false;  // -t: entries are whole or damaged, nothing is unpacked
  // -d (with testing): each entry whole is the same as its file, or not
  bool comparing = false;
  bool quiet = false;  // -q: only the lines of entries that failed or were skipped
  // -qq: no summary either, and a closing line only where entries failed or were skipped
  bool errorsOnly = false;
};

// Writes what extraction reports as the console lines: one per entry (its path, " inflating ",
// its dots and "ok", "failed: <reason>" or "interrupted", or "<path> skipped: <reason>"), names and
// reasons shown safely, and the closing summary. Where the console is a terminal the dots show as
// the data moves, and a line on the terminal's last row can show progress over the whole
// archive; elsewhere the dots are written with the rest of the line.
class ConsoleReport final : public ExtractObserver {
 public:
  explicit ConsoleReport(ReportStyle style = {});
  ~ConsoleReport() override;
  ConsoleReport(const ConsoleReport&) = delete;
  ConsoleReport& operator=(const ConsoleReport&) = delete;

  // On a terminal: keeps a line on its last row with how far the run is through the
  // `count` chosen entries of `storedBytes` stored bytes, until summarize(). `entries` (the
  // archive's, outliving the run) gives the size of an entry heard of as skipped. Call it
  // where no line is open.
  void showWholeProgress(const EntryList& entries, std::size_t count, std::uint64_t storedBytes);

  void skipped(std::size_t index, const std::optional<std::string>& path,
               const std::string& reason) override;
  void kept(std::size_t index, const std::string& path) override;
  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override;
  bool followsProgress() const override { return live_; }
  std::uint64_t progressWantedAfter(std::uint32_t storedSize,
                                    std::uint64_t consumed) const override;
  void progressed(std::uint64_t consumed) override;
  void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override;
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override;
  void compared(const Comparison& comparison) override { comparison_ = comparison; }
  void notCreated(const std::string& reason) override;
  void decoderUnavailable() override;
  void interrupted(bool oldFileKept) override;
  // Ctrl-C and the like stop the run.
  bool stopRequested() const override;

  // The figures below are the run's own counts (ExtractResult::counts), which this report
  // does not keep again; it only tells apart, testing, the failed entries whose files a run
  // could not make from those that are damaged.
  // The summary line for a run over an archive that declares `fileCount` files: how many
  // were unpacked (or, testing, how many of them are whole and how many damaged); none
  // with errorsOnly.
  void summarize(std::int32_t fileCount, const ExtractCounts& counts);
  // The line after the summary where entries were not written: how many failed, were
  // skipped or kept (testing: how many are damaged, could not be written, were skipped or
  // kept). None where every entry was written, or is whole; with errorsOnly, none where
  // every entry was written or kept.
  std::optional<std::string> closingLine(const ExtractCounts& counts) const;
  // Whether the run did all it was asked: every entry written (or whole), a kept file
  // counting as done.
  static bool everyEntryExtracted(const ExtractCounts& counts) {
    return counts.failed + counts.skipped == 0;
  }
  // Comparing: whether every entry is whole and the same as its file (or replaced by a
  // later one).
  static bool everyEntrySame(const ExtractCounts& counts) {
    return everyEntryExtracted(counts) && counts.differing + counts.missing == 0;
  }

 private:
  // Testing: the failed entries whose data was read and found wanting.
  std::size_t damaged(const ExtractCounts& counts) const;
  // The end of the line of an entry that came whole.
  void endWhole(std::uint64_t bytes);
  void write(const std::string& text);
  void endLine(const std::string& text);
  void printDotsUpTo(std::uint64_t due);
  std::uint32_t storedSizeOf(std::size_t index) const;
  void entryDone(std::uint32_t storedSize);
  void redrawProgress(bool now);
  void stopProgress();

  ReportStyle style_;
  std::uint32_t startTicks_;
  // Testing: whole or not, a run could not make their files (comparing: or read them).
  std::size_t unwritable_ = 0;
  std::optional<Comparison> comparison_;  // of the entry under way, heard before it finished
  bool live_;
  // The entry under way; in quiet mode its line waits here until it proves worth showing.
  std::uint32_t storedSize_ = 0;
  std::uint64_t dotsTotal_ = 0;
  std::uint64_t dotsPrinted_ = 0;
  std::string heldLine_;
  std::size_t column_ = 0;  // characters on the line being written, for the terminal
  // Progress over the whole archive, where a terminal's last row shows it.
  std::optional<WholeProgress> progress_;
  EntryList entries_;
  std::uint32_t lastDrawn_ = 0;
};

}  // namespace quarnex::driver
