#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnex::driver {

// How far a run is through the whole archive: entries done of those chosen, stored bytes
// taken of theirs, the rate so far and the time left at that rate. Entries are told in the
// archive's order, so the counts only grow, on any number of workers.
class WholeProgress {
 public:
  WholeProgress(std::size_t entries, std::uint64_t storedBytes, std::uint32_t startTicks)
      : entries_(entries), storedBytes_(storedBytes), startTicks_(startTicks) {}

  // The entry under way has had `consumed` of its stored bytes taken.
  void moving(std::uint64_t consumed) { moving_ = consumed; }
  // An entry is done, whatever became of it.
  void entryDone(std::uint32_t storedSize) {
    ++entriesDone_;
    bytesDone_ += storedSize;
    moving_ = 0;
  }

  // Whether every entry is done.
  bool complete() const { return entriesDone_ >= entries_; }

  // One line of at most `width` characters, such as
  // "1008/4771 files  120.5/265.0 MB  45.2 MB/s  0:03 left".
  std::string line(std::uint32_t nowTicks, std::size_t width) const;

 private:
  std::size_t entries_;
  std::uint64_t storedBytes_;
  std::uint32_t startTicks_;
  std::size_t entriesDone_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::uint64_t moving_ = 0;
};

}  // namespace quarnex::driver
