/*
 * Turns entries into archive bytes in two stages. planArchive() makes one blob per entry and
 * collects the distinct names, then ArchivePlan::serialize() writes header, skip table, name
 * block, record table and blobs in that order. The names share one Huffman code, so setNames() has
 * to run once they are all known. The offset methods add up the sizes of the sections before them,
 * so their results hold only while the plan stays unchanged. Optional fields replace a number as
 * it is written and move no section.
 */
#include "support/archive_writer.h"

#include <zlib.h>

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <tuple>

namespace quarnex::testing {
namespace {

// Low byte first, as in putU32(): 0x1234 is written as 34 12.
void putU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The cast is modulo 2^32, so negative values keep their two's complement bits: -1 is written as
// FF FF FF FF.
void putI32(Bytes& out, std::int32_t value) {
  putU32(out, static_cast<std::uint32_t>(value));
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Children are indices into the node vector, not pointers, so they stay valid when the vector
// grows.
struct HuffmanNode {
  int character = -1;  // leaves only
  int one = -1;        // child on the 1-branch
  int zero = -1;       // child on the 0-branch
};

// Writes the subtree at `node` in pre-order and records the code of each leaf.
void emitTree(const std::vector<HuffmanNode>& nodes, int node, std::vector<bool>& path,
              NameCode& code) {
  const HuffmanNode& n = nodes[static_cast<std::size_t>(node)];
  if (n.character >= 0) {
    if (n.character == 0) {
      code.tree.insert(code.tree.end(), {0x00, 0x81});
    } else {
      code.tree.insert(code.tree.end(), {static_cast<std::uint8_t>(n.character), 0x80});
    }
    code.codes[static_cast<std::uint8_t>(n.character)] = path;
    return;
  }
  code.tree.insert(code.tree.end(), {0x00, 0x00});
  path.push_back(true);
  emitTree(nodes, n.one, path, code);
  // The 1 just explored is turned into a 0 in place; the pop_back() below then restores the path
  // to the length the caller passed in.
  path.back() = false;
  emitTree(nodes, n.zero, path, code);
  path.pop_back();
}

}  // namespace

// Builds a Huffman code by merging the two lightest nodes until one is left. For the single name
// "aab", 'b' (weight 1) is taken first and gets code 1, 'a' (weight 2) gets code 0, and the tree
// is 00 00 62 80 61 80. Without any characters both the tree and the codes stay empty.
NameCode buildNameCode(const std::vector<std::string>& names) {
  std::map<std::uint8_t, std::uint64_t> frequency;
  for (const std::string& name : names) {
    for (const char c : name) ++frequency[static_cast<std::uint8_t>(c)];
  }
  NameCode code;
  if (frequency.empty()) return code;
  // The cast wraps 255 to 0, so the added character differs from the used one. Its weight of 0
  // puts it on the 1-branch and leaves the used character the one-bit code 0.
  if (frequency.size() == 1) {
    // A code needs two leaves; the second carries a character no name uses.
    frequency[static_cast<std::uint8_t>(frequency.begin()->first + 1)] = 0;
  }

  std::vector<HuffmanNode> nodes;
  using Item = std::tuple<std::uint64_t, int>;  // weight, node (ties go to the older node)
  // std::greater puts the smallest weight on top. Comparing the node index next makes the order
  // total, so the same names give the same tree.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (const auto& [character, weight] : frequency) {
    nodes.push_back({character, -1, -1});
    queue.emplace(weight, static_cast<int>(nodes.size()) - 1);
  }
  // Each round takes two nodes out and puts one in; the one that remains is the root.
  while (queue.size() > 1) {
    const auto [weightA, nodeA] = queue.top();
    queue.pop();
    const auto [weightB, nodeB] = queue.top();
    queue.pop();
    nodes.push_back({-1, nodeA, nodeB});
    queue.emplace(weightA + weightB, static_cast<int>(nodes.size()) - 1);
  }
  std::vector<bool> path;
  emitTree(nodes, std::get<1>(queue.top()), path, code);
  return code;
}

// An empty name gives no bytes. With the codes a=0 and b=1, "aab" is the bits 0, 0, 1, which make
// the single byte 0x04.
Bytes encodeName(const NameCode& code, const std::string& name) {
  Bytes out;
  std::size_t bit = 0;
  for (const char c : name) {
    const auto found = code.codes.find(static_cast<std::uint8_t>(c));
    if (found == code.codes.end()) throw std::invalid_argument("character not in the code");
    for (const bool one : found->second) {
      if (bit % 8 == 0) out.push_back(0);
      if (one) out.back() = static_cast<std::uint8_t>(out.back() | (1U << (bit % 8)));
      ++bit;
    }
  }
  return out;
}

Bytes zlibCompress(const Bytes& content, int level) {
  // compressBound() is the worst case for this size; compress2() then sets `size` to what it
  // really wrote, and the buffer is cut to that.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level) !=
      Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

Bytes zlibReachingBack(const Bytes& dictionary, const Bytes& content) {
  z_stream stream{};
  // Negative window bits select raw deflate, which has neither header nor checksum, so nothing in
  // the output tells of the dictionary. Both are added by hand below.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
      deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) !=
          Z_OK) {
    throw std::runtime_error("deflate with a dictionary cannot be set up");
  }
  // A zlib header whose preset-dictionary bit is clear.
  Bytes out{0x78, 0x9C};
  Bytes room(deflateBound(&stream, static_cast<uLong>(content.size())));
  stream.next_in = const_cast<Bytef*>(content.data());
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = room.data();
  stream.avail_out = static_cast<uInt>(room.size());
  // The room is sized by deflateBound(), so one call should finish; any result but Z_STREAM_END
  // throws, after the compressor's state has been released.
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate with a dictionary failed");
  out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
  // The checksum covers the content alone, without the dictionary. zlib stores it high byte first,
  // unlike the archive's own numbers.
  const uLong check =
      adler32(adler32(0, nullptr, 0), content.data(), static_cast<uInt>(content.size()));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(check >> shift));
  return out;
}

namespace {
// Deflates `input` with `flush`, appending everything produced to `out`.
void deflateInto(z_stream& stream, const Bytes& input, int flush, Bytes& out) {
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  Bytes room(1 << 16);
  // A room filled to the end may mean that output is still pending, so the loop goes on until some
  // space is left over.
  do {
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    deflate(&stream, flush);
    out.insert(out.end(), room.data(), room.data() + (room.size() - stream.avail_out));
  } while (stream.avail_out == 0);
}
}  // namespace

Bytes zlibZeros(std::size_t mebibytes) {
  // After a full flush the compressor starts afresh, so every further MiB of zeros deflates
  // to the same bytes: one such block is made once and repeated.
  const Bytes zeros(std::size_t{1} << 20, 0);
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  Bytes out;
  deflateInto(stream, zeros, Z_FULL_FLUSH, out);  // the header and the first MiB
  Bytes block;
  deflateInto(stream, zeros, Z_FULL_FLUSH, block);
  Bytes end;
  deflateInto(stream, {}, Z_FINISH, end);  // the last, empty block and a checksum
  deflateEnd(&stream);
  for (std::size_t i = 1; i < mebibytes; ++i) out.insert(out.end(), block.begin(), block.end());
  // The last four bytes are the checksum of the two MiB this compressor really saw; they are
  // dropped and replaced by the one for the requested size.
  out.insert(out.end(), end.begin(), end.end() - 4);
  const uLong oneMiB =
      adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
  // adler32_combine() joins two checksums from their values and the second part's length, so the
  // zeros need not be read again. For 3 MiB the loop runs twice.
  uLong checksum = oneMiB;
  for (std::size_t i = 1; i < mebibytes; ++i) {
    checksum = adler32_combine(checksum, oneMiB, static_cast<z_off_t>(zeros.size()));
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(checksum >> shift));
  }
  return out;
}

// Rebuilds the code and all the name tables, so changes made to them by hand must come after this
// call. Each name starts on a whole byte: {"aab", "b"} gives offsets 0 and 1 and lengths 3 and 1.
void ArchivePlan::setNames(const std::vector<std::string>& newNames) {
  names = newNames;
  const NameCode code = buildNameCode(names);
  tree = code.tree;
  nameOffsets.clear();
  nameLengths.clear();
  nameData.clear();
  for (const std::string& name : names) {
    nameOffsets.push_back(static_cast<std::int32_t>(nameData.size()));
    // The length counts the name's characters, not its encoded bytes. Above 32767 it turns
    // negative here, but serialize() casts it back: 40000 is held as -25536 and written as 0x9C40.
    nameLengths.push_back(static_cast<std::int16_t>(name.size()));
    append(nameData, encodeName(code, name));
  }
}

std::size_t ArchivePlan::nameBlockOffset() const {
  // The archive header is the 4 magic bytes and four 32-bit words.
  return 20 + skipTable.size();
}

std::size_t ArchivePlan::recordTableOffset() const {
  // The second 20 is the name block's own header of five 32-bit positions. With no skip table and
  // the single name "aab" this is 20 + 20 + 4 + 2 + 6 + 1 = 53.
  return nameBlockOffset() + 20 + 4 * nameOffsets.size() + 2 * nameLengths.size() + tree.size() +
         nameData.size();
}

std::size_t ArchivePlan::dataAreaOffset() const {
  // A record is five 32-bit and two 16-bit fields, 24 bytes; serialize() must write exactly these
  // for the offsets to hold.
  return recordTableOffset() + 24 * records.size();
}

// Counted from the start of the archive; `blob` must not exceed the number of blobs.
std::uint32_t ArchivePlan::blobOffset(std::size_t blob) const {
  std::size_t at = dataAreaOffset();
  for (std::size_t i = 0; i < blob; ++i) at += blobs[i].size();
  return static_cast<std::uint32_t>(at);
}

Bytes ArchivePlan::serialize() const {
  Bytes out(magic.begin(), magic.end());
  putU32(out, headerWordA);
  putU32(out, headerWordB);
  putI32(out, fileCount.value_or(static_cast<std::int32_t>(records.size())));
  putU32(out, skipTableCount.value_or(static_cast<std::uint32_t>(skipTable.size() / 8)));
  append(out, skipTable);

  // These positions count from the start of the name block, while a record's data offset counts
  // from the start of the archive.
  const auto offsetsAt = static_cast<std::int32_t>(20);
  const auto lengthsAt = offsetsAt + static_cast<std::int32_t>(4 * nameOffsets.size());
  const auto treeAt = lengthsAt + static_cast<std::int32_t>(2 * nameLengths.size());
  const auto dataAt = treeAt + static_cast<std::int32_t>(tree.size());
  const auto endAt = dataAt + static_cast<std::int32_t>(nameData.size());
  putI32(out, nameBlockEnd.value_or(endAt));
  putI32(out, offsetTableStart.value_or(offsetsAt));
  putI32(out, lengthTableStart.value_or(lengthsAt));
  putI32(out, treeStart.value_or(treeAt));
  putI32(out, nameDataStart.value_or(dataAt));
  for (const std::int32_t offset : nameOffsets) putI32(out, offset);
  for (const std::int16_t length : nameLengths) putU16(out, static_cast<std::uint16_t>(length));
  append(out, tree);
  append(out, nameData);

  for (const RecordPlan& record : records) {
    // at() throws for a record whose blob does not exist, before blobOffset() would index past the
    // end. Several records may share one blob.
    const Bytes& blob = blobs.at(record.blob);
    putU32(out, record.method);
    putU32(out, record.dataOffset.value_or(blobOffset(record.blob)));
    putI32(out, record.declaredSize);
    putU32(out, record.storedSize.value_or(static_cast<std::uint32_t>(blob.size())));
    putU32(out, record.recordWordE);
    putU16(out, record.dirNameIndex);
    putU16(out, record.fileNameIndex);
  }
  for (const Bytes& blob : blobs) append(out, blob);
  return out;
}

std::uint16_t NameIndex::indexOf(const std::string& name) {
  // emplace() leaves a known name untouched and returns its entry, so "a", "b", "a" give 0, 1, 0.
  const auto [at, added] = known_.emplace(name, static_cast<std::uint16_t>(names_.size()));
  if (added) {
    // Indices 0 to 65535 fit the 16-bit field; one more distinct name would wrap to 0.
    if (names_.size() == 65536) throw std::length_error("more than 65536 names");
    names_.push_back(name);
  }
  return at->second;
}

ArchivePlan planArchive(const std::vector<ArchiveEntry>& entries, int zlibLevel) {
  ArchivePlan plan;
  NameIndex names;
  for (const ArchiveEntry& entry : entries) {
    RecordPlan record;
    record.method = entry.method;
    record.declaredSize = static_cast<std::int32_t>(entry.content.size());
    record.dirNameIndex = names.indexOf(entry.dir);
    record.fileNameIndex = names.indexOf(entry.file);
    // Taken before the push_back() below, so it is the index the new blob is about to get.
    record.blob = plan.blobs.size();
    // Any method other than DEFLATED, even an unknown one, keeps the content as it is.
    plan.blobs.push_back(entry.method == DEFLATED ? zlibCompress(entry.content, zlibLevel)
                                                  : entry.content);
    plan.records.push_back(record);
  }
  plan.setNames(names.names());
  return plan;
}

Bytes buildArchive(const std::vector<ArchiveEntry>& entries, int zlibLevel) {
  return planArchive(entries, zlibLevel).serialize();
}

}  // namespace quarnex::testing
