// The library's readers (include/quarnex/quarnex.h): an entry's bytes as a stream, or whole,
// through the read path's entry reader (src/read/entry_reader.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "archive/byte_source.h"
#include "archive/records.h"
#include "library/archive_data.h"
#include "quarnex/quarnex.h"
#include "read/entry_reader.h"

namespace quarnex {

// Ties one entry reader to one entry, so successive reads carry on through the same reader. It
// sits behind a pointer, which keeps the reader's type out of the class that callers hold.
class EntryStream::State {
 public:
  State(const archive::ByteSource& source, const Entry& entry, read::ReadKits& kits)
      : reader_(source, placeOf(entry), kits) {}

  std::size_t read(void* into, std::size_t count) {
    return reader_.readFull(std::span(static_cast<std::uint8_t*>(into), count));
  }
  bool failed() const { return reader_.failed(); }
  const std::string& error() const { return reader_.error(); }

 private:
  // Copies just the method, offset and stored size from the public entry. The record's other
  // fields keep whatever a new FileRecord gives them, unlike readAll, which hands over the full
  // record from the tables.
  static archive::FileRecord placeOf(const Entry& entry) {
    archive::FileRecord place;
    place.method = entry.method;
    place.dataOffset = entry.dataOffset;
    place.storedSize = entry.storedSize;
    return place;
  }

  read::EntryReader reader_;
};

// The moves and destructor are defined here because deleting the unique_ptr's State needs the
// complete type. A move leaves the source's state_ null, which the methods below test for.
EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

namespace {
// What a moved-from object answers.
const std::string& movedFromStream() {
  // Static, since error() returns a reference that must outlive the call.
  static const std::string words = "no entry: the stream was moved from";
  return words;
}

// What a moved-from archive, or one that could not be opened, reads from.
const archive::ByteSource& noBytes() {
  static const archive::MemorySource nothing{std::span<const std::uint8_t>{}};
  return nothing;
}
read::ReadKits& spareKits() {
  static read::ReadKits kits;
  return kits;
}
}  // namespace

// A moved-from stream gives 0 bytes; failed() is then true, which tells this apart from an empty
// entry.
std::size_t EntryStream::read(void* into, std::size_t count) {
  return state_ ? state_->read(into, count) : 0;
}
bool EntryStream::failed() const noexcept {
  return !state_ || state_->failed();
}
const std::string& EntryStream::error() const noexcept {
  return state_ ? state_->error() : movedFromStream();
}

EntryStream Archive::read(const Entry& entry) const {
  // Two separate cases fall back to no bytes: no data_ at all, and data_ without a source.
  const archive::ByteSource& source = data_ && data_->source ? *data_->source : noBytes();
  return EntryStream(
      std::make_unique<EntryStream::State>(source, entry, data_ ? data_->kits : spareKits()));
}

EntryContent Archive::readAll(std::size_t index, std::uint64_t most) const {
  EntryContent content;
  readAll(index, content, most);
  return content;
}

void Archive::readAll(std::size_t index, EntryContent& content, std::uint64_t most) const {
  content.bytes.clear();
  content.error.clear();
  // The tables say where the bytes are: the entries' outcomes are not needed for that.
  const std::size_t count = data_ ? data_->records.size() : 0;
  // Without data_ the count is 0, so every index stops here and the code below can dereference
  // data_. With 3 records, index 2 passes and index 3 is refused.
  if (index >= count) {
    content.error = "no entry at index " + std::to_string(index) + " (the archive has " +
                    std::to_string(count) + ")";
    return;
  }
  const archive::FileRecord& entry = data_->records[index];
  const archive::ByteSource& source = data_->source ? *data_->source : noBytes();
  read::EntryReader reader(source, entry, data_->kits);
  content.error = read::readWhole(reader, entry, source.size(), most, content.bytes);
}

}  // namespace quarnex
