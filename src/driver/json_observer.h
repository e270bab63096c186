#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/console_report.h"
#include "driver/json_report.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {

// A test (-t) or a comparison (-d) told as JSON: each entry's outcome goes into the document
// as the entry ends, and to `report` as well, which counts (its lines are held back: quiet).
class JsonTest final : public ExtractObserver {
 public:
  JsonTest(const std::string& archivePath, const Archive& archive, ConsoleReport& report)
      : entries_(archive.entries()),
        report_(report),
        json_(archivePath, archive.declaredFileCount(), true) {}

  void skipped(std::size_t index, const std::optional<std::string>& path,
               const std::string& reason) override;
  void kept(std::size_t index, const std::string& path) override;
  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override {
    index_ = index;
    report_.started(index, path, storedSize);
  }
  void digested(const EntryDigests& digests) override { digests_ = digests; }
  void compared(const Comparison& comparison) override {
    report_.compared(comparison);
    comparison_ = comparison;
  }
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytes) override;
  void notCreated(const std::string& reason) override;
  void decoderUnavailable() override;
  void interrupted(bool oldFileKept) override { report_.interrupted(oldFileKept); }
  bool stopRequested() const override { return report_.stopRequested(); }

  void finish(const std::vector<std::string>& unmatched, ExtractResult::Status status) {
    json_.finish(unmatched, status == ExtractResult::Status::interrupted);
  }
  bool written() const { return json_.written(); }
  void showDigests(bool crc32, bool sha256) { json_.showDigests(crc32, sha256); }
  void showComparisons() { json_.showComparisons(); }

 private:
  Entry entryAt(std::size_t index) const { return entries_[index]; }

  const EntryList entries_;
  ConsoleReport& report_;
  JsonReport json_;
  std::size_t index_ = 0;
  EntryDigests digests_;  // of the entry under way, heard before it finished
  std::optional<Comparison> comparison_;
};

}  // namespace quarnex::driver
