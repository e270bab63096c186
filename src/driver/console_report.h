#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Writes what extraction reports as the console lines: one per entry (its path, " inflating ",
// its dots and "ok", "failed: <reason>" or "interrupted", or "<path> skipped: <reason>"), names and
// reasons shown safely, and the closing summary. Where the console is a terminal the dots show as
// the data moves; elsewhere they are written with the rest of the line.
class ConsoleReport final : public ExtractObserver {
 public:
  ConsoleReport();

  void skipped(std::size_t index, const std::optional<std::string>& path,
               const std::string& reason) override;
  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override;
  bool followsProgress() const override { return live_; }
  std::uint64_t progressWantedAfter(std::uint32_t storedSize,
                                    std::uint64_t consumed) const override;
  void progressed(std::uint64_t consumed) override;
  void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override;
  void decoderUnavailable() override;
  void interrupted(bool oldFileKept) override;
  // Ctrl-C and the like stop the run.
  bool stopRequested() const override;

  // The summary line for a run over an archive that declares `fileCount` files.
  void summarize(std::int32_t fileCount);
  // Whether every entry it heard of was written whole: none skipped, failed or cut short.
  bool everyEntryExtracted() const { return troubles_ == 0; }

 private:
  void printDotsUpTo(std::uint64_t due);

  std::uint32_t startTicks_;
  std::uint64_t bytesOut_ = 0;
  std::size_t troubles_ = 0;  // entries skipped, failed or not inflated
  bool live_;
  // The entry under way.
  std::uint32_t storedSize_ = 0;
  std::uint64_t dotsTotal_ = 0;
  std::uint64_t dotsPrinted_ = 0;
};

}  // namespace quarnex::driver
