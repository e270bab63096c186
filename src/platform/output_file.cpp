#include "platform/output_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/scratch_copy.h"
#include "platform/machine.h"

namespace quarnex::platform {
namespace {
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;
constexpr const char* ARCHIVE_IN_THE_WAY = "the archive being read stands where its folder goes";
}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : directory_(std::exchange(other.directory_, nullptr)),
      name_(std::move(other.name_)),
      folders_(std::move(other.folders_)),
      spare_(std::exchange(other.spare_, nullptr)),
      file_(std::exchange(other.file_, Directory::NewFile{})),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      error_(std::move(other.error_)),
      written_(std::exchange(other.written_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    directory_ = std::exchange(other.directory_, nullptr);
    name_ = std::move(other.name_);
    folders_ = std::move(other.folders_);
    spare_ = std::exchange(other.spare_, nullptr);
    file_ = std::exchange(other.file_, Directory::NewFile{});
    buffer_ = std::move(other.buffer_);
    buffered_ = std::exchange(other.buffered_, 0);
    error_ = std::move(other.error_);
    written_ = std::exchange(other.written_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

Directory::Creation OutputFile::create(const Directory& directory, std::string_view name,
                                       const FileIdentity& spare, Directory::Existing existing,
                                       bool lookFirst) {
  discard();
  error_.clear();
  written_ = 0;
  directory_ = &directory;
  name_ = name;
  // Folders set by placeBelow() for an earlier file must not apply to this one, so placeBelow()
  // has to come after create().
  folders_.clear();
  const Directory::Creation creation =
      directory.beginFile(name, spare, existing, file_, error_, lookFirst);
  if (creation != Directory::Creation::created) directory_ = nullptr;  // nothing to place
  return creation;
}

void OutputFile::write(const void* data, std::size_t count) {
  if (!isOpen() || failed()) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (count >= kWriteBufferSize / 4) {
    // Large pieces skip the buffer: one system call, no copy.
    if (flush()) writeThrough(bytes, count);
    return;
  }
  // The buffer is taken when first needed: files wait for their data in numbers. Memory
  // that cannot be had fails the entry, as any allocation on its way does.
  if (!buffer_) {
    buffer_ = MachineMemory(Memory::writeBuffer, kWriteBufferSize);
    if (!buffer_) throw std::bad_alloc();
  }
  while (count > 0) {
    const std::size_t room = kWriteBufferSize - buffered_;
    const std::size_t take = count < room ? count : room;
    std::memcpy(buffer_.data() + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    count -= take;
    if (buffered_ == kWriteBufferSize && !flush()) return;
  }
}

bool OutputFile::writeThrough(const unsigned char* bytes, std::size_t count) {
  const std::size_t wrote = machine().writeAll(file_.handle, bytes, count, error_);
  written_ += wrote;
  return wrote == count;
}

bool OutputFile::flush() {
  const bool written = writeThrough(buffer_.data(), buffered_);
  buffered_ = 0;
  return written;
}

std::uint64_t OutputFile::copyFrom(const InputFile& source, std::uint64_t offset,
                                   std::uint64_t count, std::span<unsigned char> scratch) {
  if (!isOpen() || failed() || !flush()) return 0;
  const std::optional<std::uint64_t> copied =
      machine().copyInKernel(source.nativeHandle(), offset, file_.handle, count, error_);
  if (!copied) return copyThroughBuffer(source, offset, count, scratch);
  written_ += *copied;
  // Where the kernel stopped early for a reason of its own, memory takes over.
  if (*copied < count && !failed()) {
    return *copied + copyThroughBuffer(source, offset + *copied, count - *copied, scratch);
  }
  return *copied;
}

// The scratch memory is the caller's, reused from file to file: a buffer of this file's own
// would be allocated and cleared for every small file.
std::uint64_t OutputFile::copyThroughBuffer(const InputFile& source, std::uint64_t offset,
                                            std::uint64_t count, std::span<unsigned char> scratch) {
  return base::copyThroughScratch(
      source, offset, count, scratch,
      [this](const unsigned char* bytes, std::size_t size) { return writeThrough(bytes, size); });
}

bool OutputFile::place() {
  if (!isOpen()) return !failed();
  if (!failed()) flush();
  if (failed()) {
    discard();
    return false;
  }
  dropBuffer();  // a closed file holds no memory
  if (!folders_.empty()) return placeInFolders();
  return directory_->placeFile(name_, file_, error_);
}

void OutputFile::placeBelow(std::vector<std::string> folders, const FileIdentity& spare) {
  folders_ = std::move(folders);
  // Only the address is kept, so the caller's `spare` must live until place() has run.
  spare_ = &spare;
}

bool OutputFile::placeInFolders() {
  return directory_->exchangesNames() ? placeThroughExchange() : placeThroughAside();
}

// The folders are built under a temporary name with the file placed in the last, and only
// then exchanged with the file that stands at the first: at every moment that name holds
// the old file or the whole new tree.
bool OutputFile::placeThroughExchange() {
  Directory::NewFolder top;
  if (!directory_->beginFolder(top, error_)) {
    directory_->dropFile(file_);
    return false;
  }
  if (!placeBelowFolders(top.folder, 1)) {
    directory_->dropFolder(top);
    return false;
  }
  switch (directory_->swapInFolder(folders_.front(), top, *spare_, error_)) {
    case Directory::Removal::removed:
      return true;
    case Directory::Removal::spared:
      error_ = ARCHIVE_IN_THE_WAY;
      break;
    case Directory::Removal::failed:
      break;
  }
  directory_->dropFolder(top);
  return false;
}

// The file that stands at the first folder's name goes aside first, and goes for good only
// once the new file is placed; until then it can come back.
bool OutputFile::placeThroughAside() {
  Directory::MovedAside aside;
  switch (directory_->moveAside(folders_.front(), *spare_, aside, error_)) {
    case Directory::Removal::removed:
      break;
    case Directory::Removal::spared:
      error_ = ARCHIVE_IN_THE_WAY;
      [[fallthrough]];
    case Directory::Removal::failed:
      directory_->dropFile(file_);
      return false;
  }
  if (!placeBelowFolders(*directory_, 0)) {
    directory_->putBack(aside);
    return false;
  }
  directory_->dropAside(aside);
  return true;
}

// Makes folders_[first...] below `top` and places the file in the last, each level held
// until then. The new file is gone when this fails.
bool OutputFile::placeBelowFolders(const Directory& top, std::size_t first) {
  std::vector<Directory> levels(folders_.size() - first);
  const Directory* level = &top;
  for (std::size_t at = first; at < folders_.size(); ++at) {
    Directory& into = levels[at - first];
    const Directory::Step step = level->enter(folders_[at], true, into, error_);
    if (step != Directory::Step::entered) {
      if (error_.empty()) error_ = "its folder could not be made";
      directory_->dropFile(file_);
      return false;
    }
    level = &into;
  }
  return level->placeFileFrom(*directory_, name_, file_, error_);
}

void OutputFile::dropBuffer() {
  buffer_ = MachineMemory();
  buffered_ = 0;
}

void OutputFile::discard(bool settle) {
  if (settle && isOpen() && !failed()) flush();
  dropBuffer();  // nothing more reaches the file
  if (isOpen()) directory_->dropFile(file_);
}

}  // namespace quarnex::platform
