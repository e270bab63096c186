#include "platform/machine.h"

#include <atomic>
#include <limits>

namespace quarnex::platform {

namespace {

std::atomic<Machine*> inForce{nullptr};

}  // namespace

Machine& machine() {
  // One load and a virtual call in front of each system call or allocation: nothing that
  // can be measured beside them.
  Machine* const standIn = inForce.load(std::memory_order_acquire);
  return standIn != nullptr ? *standIn : realMachine();
}

MachineSwap::MachineSwap(Machine& standIn)
    : previous_(inForce.exchange(&standIn, std::memory_order_acq_rel)) {}

MachineSwap::~MachineSwap() {
  inForce.store(previous_, std::memory_order_release);
}

void* allocateForZlib(void* opaque, unsigned items, unsigned size) {
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  return static_cast<Machine*>(opaque)->allocate(Memory::decoderState, std::size_t{items} * size);
}

void releaseForZlib(void* opaque, void* memory) {
  static_cast<Machine*>(opaque)->release(Memory::decoderState, memory);
}

}  // namespace quarnex::platform
