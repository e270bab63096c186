/*
 * Compares an entry's bytes with the file at its output path, writing nothing to disk.
 * CompareFolders finds the folder, openToCompare() opens the file in it, and ComparingSink then
 * takes the entry's bytes in order and gives its verdict at the end. Both finding steps answer
 * with the thing found, with what stands there instead, or with a failure, so a caller has to look
 * at the last two before using the first. The sink only borrows the file, which must outlive it.
 */
#include "extract/content_compare.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/scratch_copy.h"

namespace quarnex::extract {
namespace {

// The file is read in pieces of at most this many bytes, whatever the entry's size.
constexpr std::size_t PIECE = std::size_t{256} << 10;

Comparison notAFile(std::string what) {
  return {Comparison::Kind::notAFile, 0, 0, std::move(what)};
}

Problem cannotRead(const std::string& why) {
  return Problem::say(EntryFault::cannotRead, "cannot read the file: " + why);
}

// What a failed step into a folder of the path says.
FolderToCompare stepFailed(platform::Directory::Step step, const std::string& error) {
  FolderToCompare found;
  switch (step) {
    case platform::Directory::Step::missing:
      found.instead = Comparison{Comparison::Kind::missing, 0, 0, {}};
      break;
    case platform::Directory::Step::symbolicLink:
      found.instead = notAFile("a symbolic link stands where a folder of its path goes");
      break;
    case platform::Directory::Step::fileStands:
      found.instead = notAFile("a file stands where a folder of its path goes");
      break;
    case platform::Directory::Step::entered:
    // walk() calls this only for a step that did not enter, so this case is listed just to keep
    // the switch complete.
    case platform::Directory::Step::failed:
    case platform::Directory::Step::outOfDescriptors:
      found.failure = cannotRead(error);
      break;
  }
  return found;
}

}  // namespace

FolderToCompare CompareFolders::find(std::string_view folders) {
  // any_ tells a first call from a repeated one: lastPath_ starts out empty, which is also the
  // root's path, so without it a first find("") would return a result with no folder. Failures are
  // kept like successes, and the same path asked again at once is not looked at anew.
  if (any_ && folders == lastPath_) return last_;
  lastPath_ = folders;
  last_ = walk(folders);
  any_ = true;
  return last_;
}

FolderToCompare CompareFolders::walk(std::string_view folders) const {
  FolderToCompare found;
  // The root is the caller's, and outlives every path: held without being owned.
  if (folders.empty()) {
    // An empty owner with a pointer beside it: the result is not null, yet letting it go deletes
    // nothing.
    found.folder = std::shared_ptr<const platform::Directory>(std::shared_ptr<void>(), &root_);
    return found;
  }
  // In one request where the system can walk the folders without following links; name by
  // name otherwise, which also tells what stands in the way.
  auto folder = std::make_shared<platform::Directory>();
  if (root_.enterAtOnce(std::string(folders), *folder)) {
    found.folder = std::move(folder);
    return found;
  }
  const platform::Directory* at = &root_;
  // Each step opens into here and not into `folder`, because from the second name on `at` points
  // at `folder`, which must stay open while the folder below it is looked up.
  platform::Directory next;
  std::string error;
  // For "cars/red" the rounds take 0 to 4 and 5 to 8; begin is then 9, past the size of 8, and the
  // loop ends.
  for (std::size_t begin = 0; begin <= folders.size();) {
    const std::size_t end = std::min(folders.find('/', begin), folders.size());
    const platform::Directory::Step step =
        at->look(folders.substr(begin, end - begin), next, error);
    if (step != platform::Directory::Step::entered) return stepFailed(step, error);
    *folder = std::move(next);
    at = folder.get();
    begin = end + 1;
  }
  found.folder = std::move(folder);
  return found;
}

FileToCompare openToCompare(const platform::Directory& folder, std::string_view name) {
  FileToCompare found;
  std::string error;
  switch (folder.openFile(name, found.file, error)) {
    case platform::Directory::Found::file:
      break;
    case platform::Directory::Found::missing:
      found.instead = Comparison{Comparison::Kind::missing, 0, 0, {}};
      break;
    case platform::Directory::Found::folder:
      found.instead = notAFile("a folder stands at its name");
      break;
    case platform::Directory::Found::symbolicLink:
      found.instead = notAFile("a symbolic link stands at its name");
      break;
    case platform::Directory::Found::other:
      found.instead = notAFile("something that is no regular file stands at its name");
      break;
    case platform::Directory::Found::failed:
    case platform::Directory::Found::outOfDescriptors:
      found.failure = cannotRead(error);
      break;
  }
  return found;
}

ComparingSink::ComparingSink(const platform::InputFile* file) : file_(file) {}

// The callback returns true even after a difference, so that the whole entry passes and taken_
// ends as its full size, which verdict() needs.
std::uint64_t ComparingSink::copy(const archive::ByteSource& source, std::uint64_t offset,
                                  std::uint64_t count, std::span<std::uint8_t> scratch) {
  return base::copyThroughScratch(source, offset, count, scratch,
                                  [this](const std::uint8_t* bytes, std::size_t size) {
                                    compare({bytes, size});
                                    return true;
                                  });
}

bool ComparingSink::take(std::span<const std::uint8_t> bytes) {
  compare(bytes);
  return true;
}

void ComparingSink::compare(std::span<const std::uint8_t> bytes) {
  // The span's first byte belongs at this offset of the file. taken_ moves on before any early
  // return, so it counts bytes that are not compared too.
  const std::uint64_t start = taken_;
  taken_ += bytes.size();
  // Once they differ (or nothing is there), the rest is only counted.
  if (file_ == nullptr || differsAt_ || readFailure_) return;
  std::uint64_t at = start;
  while (!bytes.empty()) {
    // Also keeps the subtraction below from wrapping. With a file of 100 bytes and a span of 150,
    // the first piece is 100 bytes, and the next round records a difference at 100.
    if (at >= file_->size()) {
      differsAt_ = at;  // the file ends first
      return;
    }
    const auto piece = static_cast<std::size_t>(
        std::min<std::uint64_t>({bytes.size(), file_->size() - at, PIECE}));
    // Sized at once for the largest piece this file can need, so it grows only once: a file of 10
    // KiB gets 10 KiB, a large one gets PIECE.
    if (buffer_.size() < piece) {
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file_->size(), PIECE)));
    }
    const std::size_t got = file_->readAt(at, buffer_.data(), piece);
    // Fewer bytes than size() promised is a failure to read, not a difference in content.
    if (got < piece) {
      readFailure_ = cannotRead("it ended or failed at byte " + std::to_string(at + got));
      return;
    }
    if (std::memcmp(bytes.data(), buffer_.data(), piece) != 0) {
      // Needs no bound: memcmp has just found a differing byte within the piece.
      std::size_t first = 0;
      while (bytes[first] == buffer_[first]) ++first;
      differsAt_ = at + first;
      return;
    }
    at += piece;
    bytes = bytes.subspan(piece);
  }
}

// Ask readFailure() first: a failed read is not told here, and equal sizes would then still give
// "same". Where the bytes agreed but the file goes on, the difference is put at the entry's end:
// 10 bytes against a file of 12 differ at 10.
Comparison ComparingSink::verdict() const {
  const std::uint64_t fileSize = file_ != nullptr ? file_->size() : 0;
  if (differsAt_) return {Comparison::Kind::differs, *differsAt_, fileSize, {}};
  // The file holds more than the entry.
  if (fileSize != taken_) return {Comparison::Kind::differs, taken_, fileSize, {}};
  return {Comparison::Kind::same, 0, fileSize, {}};
}

}  // namespace quarnex::extract
