// The seam for the machine's calls: stand-ins put in for a while, one over another, memory
// that goes back to the machine that gave it, and a file whose close says that writes were
// lost.

#include "platform/machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "platform/output_file.h"
#include "support/archive_writer.h"
#include "support/program.h"

namespace quarnex::platform {
namespace {

// Counts the memory asked of it and given back to it, and passes both on.
class CountingMachine final : public MachineWrapper {
 public:
  void* allocate(Memory use, std::size_t bytes) override {
    ++allocated;
    return MachineWrapper::allocate(use, bytes);
  }
  void release(Memory use, void* memory) noexcept override {
    ++released;
    MachineWrapper::release(use, memory);
  }

  std::atomic<int> allocated{0};
  std::atomic<int> released{0};
};

// A stand-in made while another is in force passes its calls on to that one; each swap puts
// back the machine that was in force before it.
TEST(MachineTest, StandInsNestAndGoBackInTurn) {
  Machine& real = machine();
  CountingMachine outer;
  {
    const MachineSwap outerSwap(outer);
    EXPECT_EQ(&machine(), &outer);
    CountingMachine inner;  // made over `outer`
    {
      const MachineSwap innerSwap(inner);
      EXPECT_EQ(&machine(), &inner);
      const MachineMemory memory(Memory::writeBuffer, 64);
      ASSERT_TRUE(memory);
      memory.data()[63] = 1;
    }
    EXPECT_EQ(inner.allocated, 1);
    EXPECT_EQ(outer.allocated, 1);  // through `inner`
    EXPECT_EQ(&machine(), &outer);
  }
  EXPECT_EQ(&machine(), &real);
  EXPECT_EQ(outer.released, 1);
}

// Memory taken from a stand-in and kept past its swap goes back to it, not to the machine in
// force when it goes; zlib's memory the same, through the opaque pointer it is set up with.
TEST(MachineTest, MemoryGoesBackToTheMachineThatGaveIt) {
  CountingMachine standIn;
  MachineMemory kept;
  void* zlibMemory = nullptr;
  {
    const MachineSwap swap(standIn);
    kept = MachineMemory(Memory::decoderState, 1000);
    zlibMemory = allocateForZlib(&machine(), 10, 100);
  }
  ASSERT_TRUE(kept);
  ASSERT_NE(zlibMemory, nullptr);
  EXPECT_EQ(standIn.allocated, 2);
  kept = MachineMemory();
  releaseForZlib(&standIn, zlibMemory);
  EXPECT_EQ(standIn.released, 2);
}

#ifndef _WIN32
// Says at the close of every new file that the disk was full, as NFS does for writes it
// took and could not keep.
class FullAtTheClose final : public MachineWrapper {
 public:
  void beginFile(FileBeginning& beginning) override {
    MachineWrapper::beginFile(beginning);
    if (beginning.creation == Directory::Creation::created) newFiles_.insert(beginning.file.handle);
  }
  bool closeFile(std::intptr_t file, std::string& error) override {
    const bool closed = MachineWrapper::closeFile(file, error);
    if (newFiles_.erase(file) == 0) return closed;
    error = "No space left on device";
    return false;
  }

 private:
  std::set<std::intptr_t> newFiles_;
};

// The close comes before the new file takes the name: where it fails, the file is not
// placed, what stood at the name stays, and nothing is left under any other name. (Windows
// renames the file through its handle, before the close, and reports no lost write there.)
TEST(MachineTest, AFileWhoseCloseFailsIsNotPlaced) {
  for (const bool oldFile : {false, true}) {
    SCOPED_TRACE(oldFile ? "an old file stands there" : "nothing stands there");
    testing::ScratchDir scratch;
    if (oldFile) scratch.write("f", testing::text("old"));
    const Directory folder = Directory::at(scratch.path().string());
    FullAtTheClose full;
    const MachineSwap swap(full);
    OutputFile out;
    ASSERT_EQ(out.create(folder, "f", FileIdentity{}), Directory::Creation::created);
    out.write("new", 3);
    EXPECT_FALSE(out.place());
    EXPECT_EQ(out.error(), "No space left on device");
    EXPECT_EQ(scratch.listing(),
              oldFile ? std::vector<std::string>{"f"} : std::vector<std::string>{});
    if (oldFile) {
      EXPECT_EQ(testing::readFile(scratch.path() / "f"), testing::text("old"));
    }
  }
}
#endif

}  // namespace
}  // namespace quarnex::platform
