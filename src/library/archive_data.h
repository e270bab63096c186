#pragma once

// What an Archive holds (Archive::Data) and what became of its entries
// (EntryList::Outcomes): shared by the archive and its entries (archive.cpp, entries.cpp),
// the readers (reading.cpp) and extraction (extraction.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/byte_source.h"
#include "archive/name_block.h"
#include "archive/records.h"
#include "extract/extraction.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "quarnex/quarnex.h"
#include "read/entry_reader.h"

namespace quarnex {
namespace library {

class PathIndex;
class NamePairIndex;

// What a moved-from archive answers.
const std::string& movedFromArchive();

}  // namespace library

// What became of each entry, in two bytes: which rule decided it and, for a folder of its
// file name that is missing, where that folder ends in its output path. The words are made
// again from these when the entry is asked for.
class EntryList::Outcomes {
 public:
  enum class Mark : std::uint8_t {
    written,
    notChosen,
    judgedSkipped,  // by the entry alone (extract::judgeEntry(), which gives the words again)
    judgedFailed,
    noFolder,
    folderAtFileName,
    kept,
    pastEnd,             // its data runs past the end of the archive
    pastEndOldFileKept,  // the same, where an earlier entry's file stands at its path
  };
  static constexpr unsigned MARK_BITS = 4;

  void add(Mark mark, std::uint16_t folderEnd = 0) {
    marks_.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(folderEnd) << MARK_BITS |
                                                static_cast<unsigned>(mark)));
  }
  void reserve(std::size_t count) { marks_.reserve(count); }
  std::size_t size() const { return marks_.size(); }
  Mark mark(std::size_t index) const {
    return static_cast<Mark>(marks_[index] & ((1u << MARK_BITS) - 1));
  }
  std::uint16_t folderEnd(std::size_t index) const {
    return static_cast<std::uint16_t>(marks_[index] >> MARK_BITS);
  }

 private:
  // A folder's end lies within a path, which is shorter than platform::MAX_PATH_LENGTH
  // (4096): 12 bits hold it.
  static_assert((4095u << MARK_BITS) <= 0xFFFFu);
  std::vector<std::uint16_t> marks_;
};

class Archive::Data {
 public:
  platform::InputFile file;
  std::vector<std::uint8_t> memory;
  std::unique_ptr<archive::ByteSource> source;
  Status status = Status::ok;
  std::string problem;
  std::optional<Archive::Damage> damage;  // where the tables go wrong, when they do
  std::int32_t declaredFileCount = 0;
  archive::NameTable names;
  std::vector<archive::FileRecord> records;

  Data();
  ~Data();

  // Opens the archive from `opened`, and reads its tables if it could be opened.
  void openFile(platform::InputFile opened);

  // Reads the tables from `source`, or says why they cannot be used.
  void readTables();

  // The outcomes of the entries as the header shows them, decided when they are first
  // asked for: the program itself asks only where it chooses entries.
  const std::shared_ptr<const EntryList::Outcomes>& entryOutcomes() const {
    std::call_once(entriesMade_, [this] { entries_ = decideOutcomes({}); });
    return entries_;
  }

  // The name at `index` of the table; "" for an index past it.
  std::string_view nameAt(std::uint16_t index) const {
    return index < names.size() ? std::string_view(names[index]) : std::string_view("");
  }

  // The entry at `index` as `outcomes` have it, made from the tables.
  Entry entryAt(std::size_t index, const EntryList::Outcomes& outcomes) const;

  ExtractResult extract(platform::Directory folder, ExtractObserver& observer,
                        const ExtractOptions& options, extract::Writing writing) const;

  // Readers take their decompressors and buffers from here and give them back.
  mutable read::ReadKits kits;

  // The entry last written at `outputPath`, and the last entry of the pair of names; the
  // indexes behind them are made when they are first asked for.
  std::optional<std::size_t> findByOutputPath(std::string_view outputPath) const;
  std::optional<std::size_t> findByNames(std::string_view directory, std::string_view name) const;

  // How extraction with `options` treats the entries in an empty folder.
  std::shared_ptr<const EntryList::Outcomes> decideOutcomes(const ExtractOptions& options) const;

 private:
  // What the tables say of an entry.
  Entry entryShell(const archive::FileRecord& record) const {
    Entry entry;
    entry.method = record.method;
    entry.dataOffset = record.dataOffset;
    entry.storedSize = record.storedSize;
    entry.declaredSize = record.declaredSize;
    if (record.dirNameIndex < names.size()) entry.directory = names[record.dirNameIndex];
    if (record.fileNameIndex < names.size()) entry.name = names[record.fileNameIndex];
    return entry;
  }

  mutable std::once_flag entriesMade_;
  mutable std::shared_ptr<const EntryList::Outcomes> entries_;
  mutable std::once_flag pathsMade_;
  mutable std::unique_ptr<library::PathIndex> paths_;
  mutable std::once_flag pairsMade_;
  mutable std::unique_ptr<library::NamePairIndex> pairs_;
};

}  // namespace quarnex
