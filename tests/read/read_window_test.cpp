// Reads through a window give exactly what the source gives, byte for byte and in count,
// wherever they fall: inside the window, across its end, past the end of the source, or too
// large to be windowed; and the source is asked once for a run of small neighbouring reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "read/read_window.h"
#include "support/archive_writer.h"

namespace quarnex::read {
namespace {

// Memory (the caller's, which outlives it) that counts how often it is read.
class CountingSource final : public archive::ByteSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& bytes) : memory_(bytes) {}
  std::uint64_t size() const override { return memory_.size(); }
  std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const override {
    ++reads;
    return memory_.readAt(offset, destination, count);
  }
  mutable int reads = 0;

 private:
  archive::MemorySource memory_;
};

TEST(ReadWindowTest, GivesWhatTheSourceGives) {
  const std::vector<std::uint8_t> bytes = testing::counting(3 * ReadWindow::SIZE + 1000);
  const archive::MemorySource direct(bytes);
  CountingSource counted(bytes);
  ReadWindow window;
  struct Read {
    std::uint64_t offset;
    std::size_t count;
  };
  const std::uint64_t end = bytes.size();
  const Read reads[] = {
      {0, 100},                              // fills the window
      {100, 5000},                           // inside it
      {ReadWindow::SIZE - 10, 20},           // across its end: a new window
      {7, 3},                                // behind it: a new window
      {ReadWindow::SIZE, ReadWindow::SIZE},  // too large: straight through
      {end - 50, 100},                       // past the end of the source
      {end, 10},                             // at the end
      {end + 5, 10},                         // beyond it
      {end - 2000, 1000},                    // a window the source cannot fill
      {end - 900, 500},                      // inside that short window
  };
  for (const Read& read : reads) {
    std::vector<std::uint8_t> expected(read.count, 0xAA);
    std::vector<std::uint8_t> got(read.count, 0xAA);
    const std::size_t expectedCount = direct.readAt(read.offset, expected.data(), read.count);
    const WindowedSource windowed(counted, window);
    EXPECT_EQ(windowed.readAt(read.offset, got.data(), read.count), expectedCount)
        << read.offset << "+" << read.count;
    EXPECT_EQ(got, expected) << read.offset << "+" << read.count;
  }
}

TEST(ReadWindowTest, NeighbouringSmallReadsCostOneRead) {
  const std::vector<std::uint8_t> bytes = testing::counting(ReadWindow::SIZE);
  CountingSource counted(bytes);
  ReadWindow window;
  const WindowedSource windowed(counted, window);
  std::vector<std::uint8_t> piece(1000);
  for (std::uint64_t offset = 0; offset + piece.size() <= bytes.size(); offset += piece.size()) {
    ASSERT_EQ(windowed.readAt(offset, piece.data(), piece.size()), piece.size());
    EXPECT_EQ(piece[0], bytes[offset]);
  }
  EXPECT_EQ(counted.reads, 1);
}

}  // namespace
}  // namespace quarnex::read
