#pragma once

// What an extraction did, counted where the engine tells it: the caller's observer hears
// every call unchanged, and the run's result carries the counts, so that no caller has to
// count events of its own (and get another figure).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quarnex/quarnex.h"

namespace quarnex::library {

class CountingObserver final : public ExtractObserver {
 public:
  explicit CountingObserver(ExtractObserver& caller) : caller_(caller) {}

  // Each entry ends in one of these calls; kept() and notCreated() are passed on as they
  // came, so that the caller's own defaults route them as they would without the count.
  void skippedBecause(std::size_t index, const std::optional<std::string>& path, EntryFault fault,
                      const std::string& reason) override {
    ++(fault == EntryFault::existingKept ? counts_.kept : counts_.skipped);
    caller_.skippedBecause(index, path, fault, reason);
  }
  void kept(std::size_t index, const std::string& path) override {
    ++counts_.kept;
    caller_.kept(index, path);
  }
  void finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                    std::uint64_t bytesWritten) override {
    ++(failure ? counts_.failed : counts_.written);
    counts_.bytesWritten += bytesWritten;
    caller_.finishedWith(fault, failure, bytesWritten);
  }
  void notCreated(const std::string& reason) override {
    ++counts_.failed;
    caller_.notCreated(reason);
  }
  void decoderUnavailable() override {
    ++counts_.failed;
    caller_.decoderUnavailable();
  }
  void interrupted(bool oldFileKept) override {
    ++counts_.interrupted;
    caller_.interrupted(oldFileKept);
  }

  void started(std::size_t index, const std::string& path, std::uint32_t storedSize) override {
    caller_.started(index, path, storedSize);
  }
  void progressed(std::uint64_t consumed) override { caller_.progressed(consumed); }
  void digested(const EntryDigests& digests) override { caller_.digested(digests); }
  void compared(const Comparison& comparison) override {
    switch (comparison.kind) {
      case Comparison::Kind::same:
        ++counts_.same;
        break;
      case Comparison::Kind::differs:
      case Comparison::Kind::notAFile:
        ++counts_.differing;
        break;
      case Comparison::Kind::missing:
        ++counts_.missing;
        break;
      case Comparison::Kind::replaced:
        break;
    }
    caller_.compared(comparison);
  }
  bool followsProgress() const override { return caller_.followsProgress(); }
  std::uint64_t progressWantedAfter(std::uint32_t storedSize,
                                    std::uint64_t consumed) const override {
    return caller_.progressWantedAfter(storedSize, consumed);
  }
  bool stopRequested() const override { return caller_.stopRequested(); }

  const ExtractCounts& counts() const { return counts_; }

 private:
  // The engine calls these two through skippedBecause() and finishedWith() only; a caller
  // who calls them on this object directly reaches its own.
  void skipped(std::size_t index, const std::optional<std::string>& path,
               const std::string& reason) override {
    caller_.skipped(index, path, reason);
  }
  void finished(const std::optional<std::string>& failure, std::uint64_t bytesWritten) override {
    caller_.finished(failure, bytesWritten);
  }

  ExtractObserver& caller_;
  ExtractCounts counts_;
};

}  // namespace quarnex::library
