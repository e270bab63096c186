#pragma once

// The machine the library runs on, as one interface: every call by which it opens and reads
// the archive, makes folders and files below the output folder, writes and closes them, and
// takes the large pieces of memory that move an entry's data. The real machine (POSIX or
// Windows) answers, unless a test puts a stand-in in its place for a while (MachineSwap) to
// have a call fail as the real one seldom does: a refused open, a short write, a full disk,
// memory that runs out.
//
// One machine serves the whole process, as there is one disk and one memory: the files and
// folders reach it without a word from their callers, so that no interface, the public one
// least of all, carries it. The calls come from every worker thread at once; a stand-in
// must take that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarnex::platform {

struct FolderEntry;    // filesystem.h: a folder to enter, made first where asked, and the outcome
struct FileBeginning;  // filesystem.h: a new file to begin, and the outcome

// What a piece of memory is for, so that a stand-in can refuse one kind alone.
enum class Memory {
  writeBuffer,   // where a file's small writes gather before they go to the OS
  decoderState,  // a decompressor's state and window
};

class Machine {
 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  virtual ~Machine() = default;

  // The archive: opened read-only (a regular file only), its size told; read by offset.
  virtual std::intptr_t openForReading(const std::string& path, std::uint64_t& size,
                                       std::string& error) = 0;
#ifdef _WIN32
  virtual std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size,
                                       std::string& error) = 0;
#endif
  virtual std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                             std::size_t count) = 0;

  // The output tree: a folder entered (made first where asked), a new file begun; as
  // Directory::enter() and Directory::beginFile() say, their answer set in the request.
  virtual void enterFolder(FolderEntry& entry) = 0;
  virtual void beginFile(FileBeginning& beginning) = 0;
  // A new file's bytes: written (all, or how many reached it), copied inside the kernel
  // (nothing where it cannot); and a file closed, a new one or the archive. As
  // native_file.h says.
  virtual std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                               std::string& error) = 0;
  virtual std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                                    std::intptr_t target, std::uint64_t count,
                                                    std::string& error) = 0;
  virtual bool closeFile(std::intptr_t file, std::string& error) = 0;

  // `bytes` of memory, or nullptr when there are none to be had; release() takes it back.
  virtual void* allocate(Memory use, std::size_t bytes) = 0;
  virtual void release(Memory use, void* memory) noexcept = 0;
};

// The machine in force: the real one, or the stand-in a MachineSwap put in its place.
Machine& machine();
// The real machine (real_machine.cpp).
Machine& realMachine();

// Puts `standIn` in the place of the machine in force for as long as it lives, and the one
// before back when it goes. Swapped while no run is under way (a test's, around its run).
class MachineSwap {
 public:
  explicit MachineSwap(Machine& standIn);
  MachineSwap(const MachineSwap&) = delete;
  MachineSwap& operator=(const MachineSwap&) = delete;
  ~MachineSwap();

 private:
  Machine* previous_;
};

// A stand-in that passes every call on to the machine that was in force when it was made,
// so that one only overrides the calls it is to change (as leveldb's EnvWrapper does).
class MachineWrapper : public Machine {
 public:
  MachineWrapper() : target_(machine()) {}

  std::intptr_t openForReading(const std::string& path, std::uint64_t& size,
                               std::string& error) override {
    return target_.openForReading(path, size, error);
  }
#ifdef _WIN32
  std::intptr_t openForReading(const std::wstring& path, std::uint64_t& size,
                               std::string& error) override {
    return target_.openForReading(path, size, error);
  }
#endif
  std::size_t readAt(std::intptr_t file, std::uint64_t offset, unsigned char* into,
                     std::size_t count) override {
    return target_.readAt(file, offset, into, count);
  }
  void enterFolder(FolderEntry& entry) override {
    target_.enterFolder(entry);
  }
  void beginFile(FileBeginning& beginning) override {
    target_.beginFile(beginning);
  }
  std::size_t writeAll(std::intptr_t file, const unsigned char* bytes, std::size_t count,
                       std::string& error) override {
    return target_.writeAll(file, bytes, count, error);
  }
  std::optional<std::uint64_t> copyInKernel(std::intptr_t source, std::uint64_t offset,
                                            std::intptr_t target, std::uint64_t count,
                                            std::string& error) override {
    return target_.copyInKernel(source, offset, target, count, error);
  }
  bool closeFile(std::intptr_t file, std::string& error) override {
    return target_.closeFile(file, error);
  }
  void* allocate(Memory use, std::size_t bytes) override {
    return target_.allocate(use, bytes);
  }
  void release(Memory use, void* memory) noexcept override {
    target_.release(use, memory);
  }

 private:
  Machine& target_;
};

// Memory of the machine in force, given back to the same machine when it goes: empty when
// there was none to be had.
class MachineMemory {
 public:
  MachineMemory() = default;
  MachineMemory(Memory use, std::size_t bytes)
      : owner_(&machine()),
        use_(use),
        bytes_(static_cast<unsigned char*>(owner_->allocate(use, bytes))) {}
  MachineMemory(MachineMemory&& other) noexcept
      : owner_(other.owner_), use_(other.use_), bytes_(std::exchange(other.bytes_, nullptr)) {}
  MachineMemory& operator=(MachineMemory&& other) noexcept {
    if (this != &other) {
      free();
      owner_ = other.owner_;
      use_ = other.use_;
      bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
  }
  MachineMemory(const MachineMemory&) = delete;
  MachineMemory& operator=(const MachineMemory&) = delete;
  ~MachineMemory() { free(); }

  unsigned char* data() const { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  void free() noexcept {
    if (bytes_ != nullptr) owner_->release(use_, bytes_);
    bytes_ = nullptr;
  }

  Machine* owner_ = nullptr;
  Memory use_ = Memory::writeBuffer;
  unsigned char* bytes_ = nullptr;
};

// zlib's memory routines (z_stream's zalloc and zfree) over the machine `opaque` points to,
// which zlib hands to both: set it to &machine() when the stream is set up, and its memory
// goes back to the machine it came from.
void* allocateForZlib(void* opaque, unsigned items, unsigned size);
void releaseForZlib(void* opaque, void* memory);

}  // namespace quarnex::platform
