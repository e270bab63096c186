// The library's public face (include/quarnex/quarnex.h) over the reader and the decoders.

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/inflater.h"
#include "platform/input_file.h"
#include "quarnex/quarnex.h"

namespace quarnex {

// What an Archive holds: the bytes, the source that reads them, and the tables read from it.
// `source` is built over `file` or `memory` and declared after them, so it is destroyed before
// them. Moving the Archive moves only the pointer to this object, so streams that refer to
// `source` stay valid.
class Archive::Data {
 public:
  platform::InputFile file;
  std::vector<std::uint8_t> memory;
  std::unique_ptr<archive::ByteSource> source;
  Status status = Status::ok;
  std::string problem;
  std::int32_t declaredFileCount = 0;
  std::vector<Entry> entries;

  // Makes one Entry for each record, in the same order, also where a name cannot be used. Such an
  // entry has a skipReason and an empty outputPath. When the archive is not read, `entries` stays
  // empty and the declared count 0.
  void readTables() {
    const archive::ArchiveRead read = archive::readArchive(*source);
    switch (read.outcome) {
      case archive::ArchiveRead::Outcome::notAnArchive:
        status = Status::notAnArchive;
        problem = "the magic \"bfs1\" is missing";
        return;
      case archive::ArchiveRead::Outcome::damaged:
        status = Status::damaged;
        problem = read.damage.message;
        return;
      case archive::ArchiveRead::Outcome::read:
        break;
    }
    declaredFileCount = read.archive.header.fileCount;
    const archive::NameTable& names = read.archive.names;
    entries.reserve(read.archive.records.size());
    for (const archive::FileRecord& record : read.archive.records) {
      Entry entry;
      entry.method = record.method;
      entry.dataOffset = record.dataOffset;
      entry.storedSize = record.storedSize;
      entry.declaredSize = record.declaredSize;
      // With 3 names, index 2 is the last that finds one; 3 gives nothing.
      const auto nameAt = [&names](std::uint16_t index) -> const std::string* {
        return index < names.size() ? &names[index] : nullptr;
      };
      const std::string* directory = nameAt(record.dirNameIndex);
      const std::string* name = nameAt(record.fileNameIndex);
      if (directory) entry.directory = *directory;
      if (name) entry.name = *name;
      // A name that was found is still filled in above. When both indexes are out of range, the
      // directory's is the one reported.
      if (!directory || !name) {
        entry.skipReason =
            (!directory ? extract::nameIndexProblem("directory", record.dirNameIndex, names.size())
                        : extract::nameIndexProblem("file", record.fileNameIndex, names.size()))
                .message;
      } else {
        const std::string path = entry.directory + "/" + entry.name;
        if (const auto why = extract::outputPathProblem(entry.directory, path)) {
          entry.skipReason = why->message;
        } else {
          entry.outputPath = extract::plainOutputPath(path);
        }
      }
      entries.push_back(std::move(entry));
    }
  }
};

// Reads an entry's stored bytes in pieces and, for a deflated entry, inflates them into a
// buffer that read() drains. A piece of input is small, so that what it inflates to stays
// bounded however well it was compressed.
class EntryStream::State {
 public:
  // Keeps a reference to the source but a copy of the entry, so the source has to outlive the
  // stream while the caller's Entry need not.
  State(const archive::ByteSource& source, const Entry& entry)
      : source_(source), entry_(entry), input_(INPUT_PIECE), output_(OUTPUT_ROOM) {
    present_ = extract::storedBytesPresent(entry.dataOffset, entry.storedSize, source.size());
    if (entry.deflated()) {
      inflater_ = extract::makeInflater();
      if (!inflater_->init()) fail("the decompressor cannot be set up");
    }
  }

  // Returns less than `count` only at the end of the data or on a failure, so a short read is the
  // moment to ask failed(). A piece of input that inflates to nothing just leads to another round.
  std::size_t read(void* into, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
      if (pendingAt_ < pending_.size()) {
        const std::size_t take = std::min(count - done, pending_.size() - pendingAt_);
        std::memcpy(bytes + done, pending_.data() + pendingAt_, take);
        pendingAt_ += take;
        done += take;
        continue;
      }
      // Looked at only once pending_ is drained: bytes inflated before the damage are still handed
      // out, though failed() may already be true by then.
      if (!error_.empty() || !produceMore(bytes + done, count - done, done)) break;
    }
    return done;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Deflate expands by about 1032 to 1 at the most, so one piece can add some 4 MB to pending_.
  static constexpr std::size_t INPUT_PIECE = 4096;
  static constexpr std::size_t OUTPUT_ROOM = std::size_t{64} << 10;

  void fail(std::string why) {
    // The first reason stays; later ones are dropped.
    if (error_.empty()) error_ = std::move(why);
  }

  // Stored bytes go straight to the caller (adding to `done`); inflated ones to pending_.
  // False at the end.
  bool produceMore(std::uint8_t* into, std::size_t room, std::size_t& done) {
    if (finished_) return false;
    if (consumed_ >= present_) return finish();
    // The smaller value is picked in 64 bits, before the cast, so a large remainder is not cut
    // short. 10000 deflated bytes are asked for as 4096, 4096 and 1808 when each read is filled.
    const auto piece = static_cast<std::size_t>(
        std::min<std::uint64_t>(present_ - consumed_, inflater_ ? INPUT_PIECE : room));
    std::uint8_t* target = inflater_ ? input_.data() : into;
    const std::size_t got = source_.readAt(entry_.dataOffset + consumed_, target, piece);
    if (got == 0) return finish();
    consumed_ += got;
    if (!inflater_) {
      done += got;
      return true;
    }
    // Nothing is lost here, since read() asks for more only after handing out all of pending_.
    pending_.clear();
    pendingAt_ = 0;
    // The bytes are copied because feed() fills output_ again for the next part.
    const auto sink = [this](std::span<const std::uint8_t> produced) {
      pending_.insert(pending_.end(), produced.begin(), produced.end());
      return true;
    };
    switch (inflater_->feed(std::span<const std::uint8_t>(input_.data(), got), output_, sink)) {
      case extract::Inflater::Status::streamEnd:
        // Later calls stop at the finished_ check and never reach finish(), so a stream that ends
        // before storedSize is no failure.
        finished_ = true;  // bytes after the stream produce nothing
        break;
      case extract::Inflater::Status::failed:
        fail(inflater_->error());
        finished_ = true;
        break;
      case extract::Inflater::Status::stopped:
      case extract::Inflater::Status::needMore:
        break;
    }
    return true;
  }

  // Reached when the input runs out. With 60 of 100 stored bytes there, the entry is reported as
  // reaching past the end. A deflated entry that comes here with all its bytes taken never saw its
  // stream end, so it is cut off, while one of 0 stored bytes ends without an error.
  bool finish() {
    finished_ = true;
    if (consumed_ < entry_.storedSize) {
      fail(extract::entryDataPastEnd(entry_.dataOffset, entry_.storedSize, source_.size()).message);
    } else if (inflater_ && entry_.storedSize > 0) {
      fail("zlib stream is cut off");
    }
    return false;
  }

  const archive::ByteSource& source_;
  Entry entry_;
  std::unique_ptr<extract::Inflater> inflater_;
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
  std::vector<std::uint8_t> pending_;
  // Where the part of pending_ not yet handed out begins.
  std::size_t pendingAt_ = 0;
  std::uint64_t present_ = 0;
  std::uint64_t consumed_ = 0;
  bool finished_ = false;
  std::string error_;
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the whole State to delete
// it, and only this file has it.
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

namespace {
// What a moved-from object answers.
const std::string& movedFromStream() {
  // Static, so that the reference error() returns outlives the call.
  static const std::string words = "no entry: the stream was moved from";
  return words;
}
const std::string& movedFromArchive() {
  static const std::string words = "no archive: the object was moved from";
  return words;
}
}  // namespace

std::size_t EntryStream::read(void* into, std::size_t count) {
  return state_ ? state_->read(into, count) : 0;
}
bool EntryStream::failed() const noexcept {
  // A moved-from stream counts as failed, so that its reads of 0 bytes are not taken for an empty
  // entry.
  return !state_ || state_->failed();
}
const std::string& EntryStream::error() const noexcept {
  return state_ ? state_->error() : movedFromStream();
}

Archive::Archive(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

// A file that cannot be opened still gives an Archive, with the reason in status() and problem();
// its `source` stays null, which read() allows for.
Archive Archive::open(const std::string& path) {
  auto data = std::make_unique<Data>();
  data->file = platform::InputFile::open(path);
  if (!data->file.isOpen()) {
    data->status = Status::cannotOpen;
    data->problem = data->file.openError();
    return Archive(std::move(data));
  }
  data->source = std::make_unique<archive::FileSource>(data->file);
  data->readTables();
  return Archive(std::move(data));
}

Archive Archive::fromMemory(std::span<const std::uint8_t> bytes) {
  auto data = std::make_unique<Data>();
  // The bytes are copied, so the caller's buffer may go once this returns.
  data->memory.assign(bytes.begin(), bytes.end());
  data->source = std::make_unique<archive::MemorySource>(data->memory);
  data->readTables();
  return Archive(std::move(data));
}

Archive::Status Archive::status() const noexcept {
  return data_ ? data_->status : Status::cannotOpen;
}
const std::string& Archive::problem() const noexcept {
  return data_ ? data_->problem : movedFromArchive();
}
std::int32_t Archive::declaredFileCount() const noexcept {
  return data_ ? data_->declaredFileCount : 0;
}
const std::vector<Entry>& Archive::entries() const noexcept {
  static const std::vector<Entry> none;
  return data_ ? data_->entries : none;
}

// The stream reads from this archive's source, so the archive, or the one it is moved into, has to
// outlive it. skipReason is not looked at: an entry whose name cannot be used can still be read.
// Without a source, an empty one stands in, and an entry with stored bytes then fails as reaching
// past the end.
EntryStream Archive::read(const Entry& entry) const {
  static const archive::MemorySource nothing{std::span<const std::uint8_t>{}};
  const archive::ByteSource* source = data_ && data_->source ? data_->source.get() : &nothing;
  return EntryStream(std::make_unique<EntryStream::State>(*source, entry));
}

}  // namespace quarnex
