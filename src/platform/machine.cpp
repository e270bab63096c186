#include "platform/machine.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/native_file.h"

namespace quarnex::platform {

// The real machine: the OS's calls (native_file_*.cpp, filesystem_*.cpp) and the C heap.
class RealMachine final : public Machine {
 public:
  std::intptr_t openForReading(const std::string& path, std::uint64_t& size,
                               std::string& error) override {
    return native::openForReading(path, size, error);
  }
#ifdef _WIN32
  std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size,
                               std::string& error) override {
    return native::openForReading(path, size, error);
  }
#endif
  std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                     std::size_t count) override {
    return native::readAt(file, offset, into, count);
  }
  Directory::Step enterFolder(const Directory& parent, std::string_view name, bool make,
                              Directory& into, std::string& error) override {
    return parent.enterHere(name, make, into, error);
  }
  Directory::Creation beginFile(const Directory& directory, std::string_view name,
                                const FileIdentity& spare, Directory::Existing existing,
                                Directory::NewFile& file, std::string& error,
                                bool lookFirst) override {
    return directory.beginFileHere(name, spare, existing, file, error, lookFirst);
  }
  std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                       std::string& error) override {
    return native::writeAll(file, bytes, count, error);
  }
  std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                            std::intptr_t target, std::uint64_t count,
                                            std::string& error) override {
    return native::copyInKernel(source, offset, target, count, error);
  }
  bool closeFile(std::intptr_t file, std::string& error) override {
    return native::closeFile(file, error);
  }
  void* allocate(Memory /*use*/, std::size_t bytes) override {
    return std::malloc(bytes == 0 ? 1 : bytes);
  }
  void release(Memory /*use*/, void* memory) noexcept override {
    std::free(memory);
  }
};

namespace {

// Made once and never destroyed: a file closed by a static destructor still reaches it.
alignas(RealMachine) unsigned char realStorage[sizeof(RealMachine)];

Machine& realMachine() {
  static RealMachine* const real = std::construct_at(reinterpret_cast<RealMachine*>(realStorage));
  return *real;
}

std::atomic<Machine*> inForce{nullptr};

}  // namespace

Machine& machine() {
  // One load and, for the real machine, no more: the default path costs nothing measurable.
  Machine* const standIn = inForce.load(std::memory_order_acquire);
  return standIn != nullptr ? *standIn : realMachine();
}

MachineSwap::MachineSwap(Machine& standIn)
    : previous_(inForce.exchange(&standIn, std::memory_order_acq_rel)) {}

MachineSwap::~MachineSwap() {
  inForce.store(previous_, std::memory_order_release);
}

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string& error) const {
  return machine().enterFolder(*this, name, make, into, error);
}

Directory::Creation Directory::beginFile(std::string_view name, const FileIdentity& spare,
                                         Existing existing, NewFile& file, std::string& error,
                                         bool lookFirst) const {
  return machine().beginFile(*this, name, spare, existing, file, error, lookFirst);
}

void* allocateForZlib(void* opaque, unsigned items, unsigned size) {
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  return static_cast<Machine*>(opaque)->allocate(Memory::decoderState, std::size_t{items} * size);
}

void releaseForZlib(void* opaque, void* memory) {
  static_cast<Machine*>(opaque)->release(Memory::decoderState, memory);
}

}  // namespace quarnex::platform
