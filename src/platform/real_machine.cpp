// The real machine: the OS's calls (native_file_*.cpp, filesystem_*.cpp) and the C heap.

#include <cstdlib>
#include <memory>

#include "platform/filesystem.h"
#include "platform/machine.h"
#include "platform/native_file.h"

namespace quarnex::platform {

// Passes each call of the Machine interface to the native file functions, the directory being
// worked on or the C heap, and keeps no state of its own. File calls hand arguments and results
// through unchanged. The two directory calls get one struct that carries the arguments and also
// receives the result.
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
  // Second half of Directory::enter(): the entry's parent does the work, and its answer goes into
  // entry.step, where enter() reads it.
  void enterFolder(FolderEntry& entry) override {
    entry.step = entry.parent.enterHere(entry.name, entry.make, entry.into, entry.error);
  }
  void beginFile(FileBeginning& beginning) override {
    beginning.creation =
        beginning.directory.beginFileHere(beginning.name, beginning.spare, beginning.existing,
                                          beginning.file, beginning.error, beginning.lookFirst);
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
    // malloc(0) may return null, which a caller could not tell from memory running out, so a
    // request for 0 bytes asks for 1.
    return std::malloc(bytes == 0 ? 1 : bytes);
  }
  // Takes only what allocate() returned, since malloc and free must pair up; null is let through,
  // as free ignores it.
  void release(Memory /*use*/, void* memory) noexcept override {
    std::free(memory);
  }
};

namespace {
// Made once and never destroyed: a file closed by a static destructor still reaches it.
alignas(RealMachine) unsigned char realStorage[sizeof(RealMachine)];
}  // namespace

Machine& realMachine() {
  // The first call builds the object in realStorage, and later calls return the same one. The
  // language lets one thread run this initialisation while others wait, so the object cannot be
  // built twice. Only the pointer is a static with an initialiser, so no destructor is registered
  // for the machine.
  static RealMachine* const real = std::construct_at(reinterpret_cast<RealMachine*>(realStorage));
  return *real;
}

Directory::Step Directory::enter(std::string_view name, bool make, Directory& into,
                                 std::string& error) const {
  // The entry refers to the caller's `into` and `error`, so those are filled in directly; only the
  // step has to be copied out, after the call.
  FolderEntry entry{*this, name, make, into, error};
  machine().enterFolder(entry);
  return entry.step;
}

Directory::Creation Directory::beginFile(std::string_view name, const FileIdentity& spare,
                                         Existing existing, NewFile& file, std::string& error,
                                         bool lookFirst) const {
  // Goes through machine() as enter() does: the machine in use decides what happens, and the real
  // one calls back into beginFileHere() on this directory.
  FileBeginning beginning{*this, name, spare, existing, file, error, lookFirst};
  machine().beginFile(beginning);
  return beginning.creation;
}

}  // namespace quarnex::platform
