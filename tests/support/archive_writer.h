#pragma once

// Builds "bfs1" archives for tests, the demo and the fuzz corpus. An archive is first laid
// out as an ArchivePlan whose every field can be changed, then serialised, so a test can
// forge exactly the damage it is about.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnex::testing {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text, as file content.
inline Bytes text(const std::string& content) {
  return Bytes(content.begin(), content.end());
}

// `size` bytes of a pattern that repeats only after many kilobytes (so it compresses a little
// and a wrong offset shows).
inline Bytes counting(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

inline constexpr std::uint32_t STORED = 0;
inline constexpr std::uint32_t DEFLATED = 5;

struct ArchiveEntry {
  std::string dir;
  std::string file;
  Bytes content;
  std::uint32_t method = STORED;  // DEFLATED stores `content` as a zlib stream
};

// A prefix code over the characters of a set of names, and the tree in the archive's
// node encoding: pre-order, 1-branch before 0-branch, 0x00 0x00 for an inner node, the
// character and 0x80 for a leaf (0x00 0x81 for NUL).
struct NameCode {
  Bytes tree;
  std::map<std::uint8_t, std::vector<bool>> codes;  // bits from the root down
};
NameCode buildNameCode(const std::vector<std::string>& names);
// The bits of each character in turn, least significant bit of each byte first, padded
// with zero bits to a whole byte.
Bytes encodeName(const NameCode& code, const std::string& name);
Bytes zlibCompress(const Bytes& content, int level = 6);
// A zlib stream of `content` whose deflate data was made with `dictionary` in the window
// before it, but whose header does not say so: its first match into the dictionary reaches
// back before the start of the stream, which a decoder must refuse.
Bytes zlibReachingBack(const Bytes& dictionary, const Bytes& content);
// A zlib stream of `mebibytes` MiB of zero bytes (at least 1), made in milliseconds and
// about a thousandth of that size: a bomb for tests, whatever size they need.
Bytes zlibZeros(std::size_t mebibytes);

struct RecordPlan {
  std::uint32_t method = STORED;
  std::optional<std::uint32_t> dataOffset;  // default: where its blob is laid out
  std::int32_t declaredSize = 0;
  std::optional<std::uint32_t> storedSize;  // default: the blob's size
  std::uint32_t recordWordE = 0;
  std::uint16_t dirNameIndex = 0;
  std::uint16_t fileNameIndex = 0;
  std::size_t blob = 0;  // index into ArchivePlan::blobs
};

struct ArchivePlan {
  std::array<std::uint8_t, 4> magic{'b', 'f', 's', '1'};
  std::uint32_t headerWordA = 0;
  std::uint32_t headerWordB = 0;
  std::optional<std::int32_t> fileCount;        // default: records.size()
  Bytes skipTable;                              // raw bytes, 8 per record
  std::optional<std::uint32_t> skipTableCount;  // default: skipTable.size() / 8

  // Name block. setNames() fills all of these from plain names.
  std::vector<std::string> names;
  std::vector<std::int32_t> nameOffsets;
  std::vector<std::int16_t> nameLengths;
  Bytes tree;
  Bytes nameData;
  // Default positions, from the start of the name block header: 20 for the offset table
  // and each further section directly after the one before.
  std::optional<std::int32_t> nameBlockEnd;
  std::optional<std::int32_t> offsetTableStart;
  std::optional<std::int32_t> lengthTableStart;
  std::optional<std::int32_t> treeStart;
  std::optional<std::int32_t> nameDataStart;

  std::vector<RecordPlan> records;
  std::vector<Bytes> blobs;  // entry data, laid out after the record table in this order

  void setNames(const std::vector<std::string>& newNames);
  std::size_t nameBlockOffset() const;
  std::size_t recordTableOffset() const;
  std::size_t dataAreaOffset() const;
  std::uint32_t blobOffset(std::size_t blob) const;  // where blob `blob` is laid out
  Bytes serialize() const;
};

// Gives each distinct name an index, in order of first use.
class NameIndex {
 public:
  std::uint16_t indexOf(const std::string& name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::uint16_t> known_;
};

// The names of the entries (each distinct directory and file name once, in order of first
// use), one record and one blob per entry.
ArchivePlan planArchive(const std::vector<ArchiveEntry>& entries, int zlibLevel = 6);
Bytes buildArchive(const std::vector<ArchiveEntry>& entries, int zlibLevel = 6);

}  // namespace quarnex::testing
