// The library's archive (include/quarnex/quarnex.h): opened from a file or from memory, its
// tables read, and its entries found by output path or by names.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "extract/entry_path.h"
#include "extract/path_nodes.h"
#include "extract/separator.h"
#include "library/archive_data.h"
#include "platform/input_file.h"
#include "quarnex/quarnex.h"

namespace quarnex {
namespace library {

const std::string& movedFromArchive() {
  static const std::string words = "no archive: the object was moved from";
  return words;
}

using Mark = EntryList::Outcomes::Mark;

// The output paths, for find(outputPath): path nodes (one per folder and file, its name a
// place in the name table), each file's node with the entry last written there.
class PathIndex {
 public:
  PathIndex(const archive::NameTable& names, std::span<const archive::FileRecord> records,
            const EntryList::Outcomes& outcomes)
      : names_(names), paths_(names, reinterpret_cast<std::uintptr_t>(this), records.size()) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (outcomes.mark(index) == Mark::written) addPath(records[index], index);
    }
  }

  // The entry last written at `outputPath` (as written: one that begins or ends with a
  // separator names no file below the folder).
  std::optional<std::size_t> find(std::string_view outputPath) const {
    const std::string path = extract::writtenPath(outputPath).text;
    if (path.empty() || path.front() == '/' || path.back() == '/') return std::nullopt;
    extract::PathNodes::Id node = extract::PathNodes::TOP;
    const bool found = extract::forEachName(path, [&](std::string_view name, std::size_t) {
      node = paths_.find(node, name);
      return node != extract::PathNodes::NONE;
    });
    if (!found || paths_[node].value == 0) return std::nullopt;
    return paths_[node].value - 1;
  }

 private:
  // Later entries replace earlier ones, as their files do, and a file gives way to a later
  // entry's folder. Node values are entries' indexes + 1; 0 is none.
  void addPath(const archive::FileRecord& record, std::size_t index) {
    extract::PathNodes::Id node = extract::PathNodes::TOP;
    for (const extract::PathNodes::Id folder : paths_.folders(record.dirNameIndex)) {
      paths_[folder].value = 0;
      node = folder;
    }
    std::string_view last;
    extract::forEachWrittenName(names_[record.fileNameIndex],
                                [&](std::string_view name, std::size_t) {
                                  if (!last.empty()) {
                                    node = paths_.add(node, record.fileNameIndex, last);
                                    paths_[node].value = 0;
                                  }
                                  last = name;
                                  return true;
                                });
    node = paths_.add(node, record.fileNameIndex, last);
    paths_[node].value = static_cast<std::uint32_t>(index + 1);
  }

  const archive::NameTable& names_;
  extract::PathNodes paths_;
};

// The pairs of names, for find(directory, name): the entries that have names, sorted by
// their names' first places in the table (so that equal names are one), then by index.
class NamePairIndex {
 public:
  NamePairIndex(const archive::NameTable& names, std::span<const archive::FileRecord> records)
      : records_(records) {
    first_.reserve(names.size());
    for (std::size_t at = 0; at < names.size(); ++at) {
      const auto place = firstPlace_.emplace(names[at], static_cast<std::uint16_t>(at));
      first_.push_back(place.first->second);
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
      const archive::FileRecord& record = records[index];
      if (record.dirNameIndex < names.size() && record.fileNameIndex < names.size()) {
        entries_.push_back(static_cast<std::uint32_t>(index));
      }
    }
    // Of several entries of one pair, the last in the table stands last.
    std::sort(entries_.begin(), entries_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
  }

  std::optional<std::size_t> find(std::string_view directory, std::string_view name) const {
    const auto dir = firstPlace_.find(directory);
    const auto file = firstPlace_.find(name);
    if (dir == firstPlace_.end() || file == firstPlace_.end()) return std::nullopt;
    const std::uint64_t key = pairKey(dir->second, file->second);
    const auto after = std::partition_point(
        entries_.begin(), entries_.end(),
        [&](std::uint32_t entry) { return keyOf(entry) <= (key | ENTRY_BITS); });
    if (after == entries_.begin() || (keyOf(*(after - 1)) & ~ENTRY_BITS) != key)
      return std::nullopt;
    return *(after - 1);
  }

 private:
  static constexpr std::uint64_t ENTRY_BITS = 0xFFFFFFFF;
  static std::uint64_t pairKey(std::uint16_t directory, std::uint16_t name) {
    return (std::uint64_t{directory} << 16 | name) << 32;
  }
  // The entry's pair of names, then its index.
  std::uint64_t keyOf(std::uint32_t entry) const {
    const archive::FileRecord& record = records_[entry];
    return pairKey(first_[record.dirNameIndex], first_[record.fileNameIndex]) | entry;
  }

  // Each name's first place in the table, so that equal names are one.
  std::unordered_map<std::string_view, std::uint16_t> firstPlace_;
  std::vector<std::uint16_t> first_;
  std::span<const archive::FileRecord> records_;
  std::vector<std::uint32_t> entries_;
};

}  // namespace library

namespace {

// What a file that is no archive begins with instead of "bfs1": its first bytes (as many as
// it has, up to four), printable ASCII as it is and every other byte as \xHH, so that the
// words can be shown anywhere.
std::string whatItBeginsWith(const std::array<std::uint8_t, 4>& magic, std::uint64_t fileSize) {
  if (fileSize == 0) return "the file is empty";
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 4));
  for (std::size_t at = 0; at < count; ++at) {
    const std::uint8_t byte = magic[at];
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      shown.push_back(static_cast<char>(byte));
    } else {
      shown += "\\x";
      shown.push_back(HEX[byte >> 4]);
      shown.push_back(HEX[byte & 0x0F]);
    }
  }
  return "it begins with \"" + shown + "\", not \"bfs1\"";
}

}  // namespace

Archive::Data::Data() = default;
Archive::Data::~Data() = default;

void Archive::Data::openFile(platform::InputFile opened) {
  file = std::move(opened);
  if (!file.isOpen()) {
    status = Status::cannotOpen;
    problem = file.openError();
    return;
  }
  source = std::make_unique<archive::FileSource>(file);
  readTables();
}

void Archive::Data::readTables() {
  archive::ArchiveRead read = archive::readArchive(*source);
  switch (read.outcome) {
    case archive::ArchiveRead::Outcome::notAnArchive:
      status = Status::notAnArchive;
      problem = whatItBeginsWith(read.tables.header.magic, source->size());
      return;
    case archive::ArchiveRead::Outcome::damaged:
      status = Status::damaged;
      problem = read.damage.message;
      damage = Archive::Damage{read.damage.field, read.damage.value, read.damage.offset};
      return;
    case archive::ArchiveRead::Outcome::read:
      break;
  }
  declaredFileCount = read.tables.header.fileCount;
  names = std::move(read.tables.names);
  records = std::move(read.tables.records);
}

std::optional<std::size_t> Archive::Data::findByOutputPath(std::string_view outputPath) const {
  std::call_once(pathsMade_, [this] {
    paths_ = std::make_unique<library::PathIndex>(names, records, *entryOutcomes());
  });
  return paths_->find(outputPath);
}

std::optional<std::size_t> Archive::Data::findByNames(std::string_view directory,
                                                      std::string_view name) const {
  std::call_once(pairsMade_,
                 [this] { pairs_ = std::make_unique<library::NamePairIndex>(names, records); });
  return pairs_->find(directory, name);
}

Archive::Archive(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Archive Archive::open(const std::string& path) {
  auto data = std::make_unique<Data>();
  data->openFile(platform::InputFile::open(path));
  return Archive(std::move(data));
}

#ifdef _WIN32
Archive Archive::open(const std::wstring& path) {
  auto data = std::make_unique<Data>();
  data->openFile(platform::InputFile::open(path));
  return Archive(std::move(data));
}
#endif

Archive Archive::fromMemory(std::span<const std::uint8_t> bytes) {
  auto data = std::make_unique<Data>();
  data->memory.assign(bytes.begin(), bytes.end());
  data->source = std::make_unique<archive::MemorySource>(data->memory);
  data->readTables();
  return Archive(std::move(data));
}

Archive::Status Archive::status() const noexcept {
  return data_ ? data_->status : Status::cannotOpen;
}
const std::string& Archive::problem() const noexcept {
  return data_ ? data_->problem : library::movedFromArchive();
}

std::optional<Archive::Damage> Archive::damage() const {
  return data_ ? data_->damage : std::nullopt;
}
std::int32_t Archive::declaredFileCount() const noexcept {
  return data_ ? data_->declaredFileCount : 0;
}

std::optional<std::size_t> Archive::find(std::string_view outputPath) const {
  return data_ ? data_->findByOutputPath(outputPath) : std::nullopt;
}

std::optional<std::size_t> Archive::find(std::string_view directory, std::string_view name) const {
  return data_ ? data_->findByNames(directory, name) : std::nullopt;
}

}  // namespace quarnex
