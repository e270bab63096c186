// The seam for the machine's calls: stand-ins put in for a while, one over another, and
// memory that goes back to the machine that gave it.

#include "platform/machine.h"

#include <gtest/gtest.h>

#include <atomic>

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

// A count of items times their size that overflows is no memory, never a smaller piece.
TEST(MachineTest, ZlibSizeThatOverflowsGetsNoMemory) {
  CountingMachine standIn;
  const MachineSwap swap(standIn);
  if (sizeof(std::size_t) > sizeof(unsigned)) GTEST_SKIP() << "the product always fits";
  EXPECT_EQ(allocateForZlib(&machine(), 1U << 20, 1U << 20), nullptr);
  EXPECT_EQ(standIn.allocated, 0);
}

}  // namespace
}  // namespace quarnex::platform
