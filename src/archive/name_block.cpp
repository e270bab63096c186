#include "archive/name_block.h"

#include <array>
#include <limits>
#include <string_view>

#include "archive/byte_order.h"
#include "archive/name_decoder.h"
#include "archive/records.h"

namespace quarnex::archive {
namespace {

// A node word is a little-endian signed 16-bit value; it is a leaf when dividing it by 256
// (truncating toward zero) gives -127. That holds for a high byte of 0x80 with any low byte
// but 0x00, and for the word 0x8100, which is the leaf for NUL.
bool isLeafWord(std::int16_t word) {
  return word / 256 == -127;
}

std::string withOffset(const std::string& what, std::uint64_t offset) {
  return what + " at offset " + std::to_string(offset);
}

// The name block header gives positions; each section size is the difference of two of
// them. A difference that does not fit the 32-bit arithmetic of the format is damage.
bool differenceFits(std::int64_t difference) {
  return difference >= std::numeric_limits<std::int32_t>::min() &&
         difference <= std::numeric_limits<std::int32_t>::max();
}

// Where each position stands in the name block header, from its start.
std::uint64_t fieldOffset(const char* field) {
  const std::string_view name(field);
  if (name == "nameBlockEnd") return 0;
  if (name == "offsetTableStart") return 4;
  if (name == "lengthTableStart") return 8;
  if (name == "treeStart") return 12;
  return 16;  // nameDataStart
}

Problem headerValues(std::uint64_t headerOffset, const char* later, std::int32_t laterValue,
                     const char* earlier, std::int32_t earlierValue, const char* problem) {
  return Problem::at(std::string("name block header: ") + later + " (" +
                         std::to_string(laterValue) + ") - " + earlier + " (" +
                         std::to_string(earlierValue) + ") " + problem,
                     later, laterValue, headerOffset + fieldOffset(later));
}

class NameBlockReader {
 public:
  NameBlockReader(ByteReader& input, NameTree& tree, NameTable& names)
      : input_(input), tree_(tree), names_(names) {}

  std::optional<Problem> run() {
    std::optional<Problem> status = readHeader();
    if (!status) status = readOffsetTable();
    if (!status) status = readLengthTable();
    if (!status) status = readNameTree(input_, treeBudget(), tree_);
    if (!status) status = readNames();
    return status;
  }

 private:
  std::optional<Problem> readHeader() {
    headerOffset_ = input_.offset();
    std::array<std::uint8_t, NAME_BLOCK_HEADER_SIZE> bytes{};
    if (std::optional<Problem> status = input_.readSection("name block header", bytes); status) {
      return status;
    }
    header_ = parseNameBlockHeader(bytes);
    struct Difference {
      const char* later;
      std::int32_t laterValue;
      const char* earlier;
      std::int32_t earlierValue;
    };
    const Difference differences[] = {
        {"lengthTableStart", header_.lengthTableStart, "offsetTableStart",
         header_.offsetTableStart},
        {"treeStart", header_.treeStart, "lengthTableStart", header_.lengthTableStart},
        {"nameDataStart", header_.nameDataStart, "treeStart", header_.treeStart},
        {"nameBlockEnd", header_.nameBlockEnd, "nameDataStart", header_.nameDataStart}};
    for (const Difference& d : differences) {
      if (!differenceFits(std::int64_t{d.laterValue} - d.earlierValue)) {
        return headerValues(headerOffset_, d.later, d.laterValue, d.earlier, d.earlierValue,
                            "overflows");
      }
    }
    return std::nullopt;
  }

  // The offset table holds one 4-byte entry per name; 1 to 3 bytes left over by its size
  // are not part of it, and the next section starts right after the last whole entry.
  std::optional<Problem> readOffsetTable() {
    const std::int64_t size = std::int64_t{header_.lengthTableStart} - header_.offsetTableStart;
    nameCount_ = size / 4;
    if (nameCount_ < 0) {
      return headerValues(headerOffset_, "lengthTableStart", header_.lengthTableStart,
                          "offsetTableStart", header_.offsetTableStart,
                          "gives a negative name count");
    }
    const auto bytes = static_cast<std::uint64_t>(nameCount_) * 4;
    const std::string what = "name offset table of " + std::to_string(nameCount_) + " entries";
    // Checked before the allocation: the count is only as good as the file behind it.
    if (!input_.fits(bytes)) return input_.pastEnd(what, bytes);
    offsets_.resize(static_cast<std::size_t>(bytes));
    return input_.readSection(what, offsets_);
  }

  // The length table is read whole, however many entries it has beyond one per name; an odd
  // last byte is not part of it.
  std::optional<Problem> readLengthTable() {
    const std::int64_t size = (std::int64_t{header_.treeStart} - header_.lengthTableStart) / 2 * 2;
    if (size < 0) {
      return headerValues(headerOffset_, "treeStart", header_.treeStart, "lengthTableStart",
                          header_.lengthTableStart, "is negative");
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    const std::string what = "name length table of " + std::to_string(size / 2) + " entries";
    if (!input_.fits(bytes)) return input_.pastEnd(what, bytes);
    if (size / 2 < nameCount_) {
      return Problem::at(withOffset("name length table", input_.offset()) + " holds " +
                             std::to_string(size / 2) + " entries for " +
                             std::to_string(nameCount_) + " names",
                         "name length table", size / 2, input_.offset());
    }
    // Entries past the last name are consumed with the table and never looked at.
    lengths_.resize(static_cast<std::size_t>(nameCount_) * 2);
    std::optional<Problem> status = input_.readSection(what, lengths_);
    if (!status) status = input_.skipSection(what, bytes - lengths_.size());
    return status;
  }

  std::int64_t treeBudget() const {
    return std::int64_t{header_.nameDataStart} - header_.treeStart;
  }

  // Entry k of the offset table, and the size of the encoded name data as entry nameCount.
  std::int64_t nameOffset(std::int64_t k) const {
    if (k == nameCount_) return std::int64_t{header_.nameBlockEnd} - header_.nameDataStart;
    return loadI32(&offsets_[static_cast<std::size_t>(k) * 4]);
  }

  // The encoded names stand back to back from the byte after the tree's last node; only
  // their sizes come from the offset table.
  std::optional<Problem> readNames() {
    names_.assign(static_cast<std::size_t>(nameCount_), std::string{});
    std::vector<std::uint8_t> encoded;
    encoded.reserve(NAME_BUFFER_SIZE);
    for (std::int64_t k = 0; k < nameCount_; ++k) {
      const std::int64_t byteCount = nameOffset(k + 1) - nameOffset(k);
      const std::string what = "encoded name " + std::to_string(k);
      if (byteCount < 0) {
        return Problem::at(withOffset(what, input_.offset()) + " has a negative size (" +
                               std::to_string(byteCount) + ")",
                           what, byteCount, input_.offset());
      }
      const auto bytes = static_cast<std::uint64_t>(byteCount);
      if (!input_.fits(bytes)) return input_.pastEnd(what, bytes);
      encoded.resize(static_cast<std::size_t>(bytes));
      if (std::optional<Problem> status = input_.readSection(what, encoded); status) return status;
      const auto index = static_cast<std::size_t>(k);
      names_[index] = decodeName(tree_, encoded, loadI16(&lengths_[index * 2]));
    }
    return std::nullopt;
  }

  ByteReader& input_;
  std::uint64_t headerOffset_ = 0;
  NameTree& tree_;
  NameTable& names_;
  NameBlockHeader header_;
  std::int64_t nameCount_ = 0;
  std::vector<std::uint8_t> offsets_;
  std::vector<std::uint8_t> lengths_;
};

}  // namespace

std::optional<Problem> readNameTree(ByteReader& input, std::int64_t budget, NameTree& tree) {
  // A pre-order walk without recursion, so that no depth of tree can exhaust the stack.
  // `path` holds the branch taken at each level down to the current node: a 1 means the
  // parent's 0-branch is still to be read. `code` is the current node code while it fits.
  std::vector<bool> path;
  std::uint32_t code = 1;
  const auto codeTracked = [&path] {
    return path.size() <= static_cast<std::size_t>(NameTree::MAX_DECODABLE_DEPTH);
  };

  for (;;) {
    const auto depth = static_cast<std::int64_t>(path.size());
    if (budget - 2 * depth > 1) {
      std::array<std::uint8_t, 2> word{};
      if (std::optional<Problem> status = input.readSection("name tree node", word); status) {
        return status;
      }
      if (!isLeafWord(loadI16(word.data()))) {
        path.push_back(true);
        if (codeTracked()) code = code * 2 + 1;
        continue;
      }
      if (codeTracked() && !tree.insert(code, word[0])) {
        return Problem::at(withOffset("name tree", input.offset()) + " has more than " +
                               std::to_string(NameTree::MAX_LEAVES) + " leaves",
                           "name tree", NameTree::MAX_LEAVES + 1, input.offset());
      }
    }
    // This node is done: climb to the nearest parent whose 0-branch is still to come.
    while (!path.empty() && !path.back()) {
      if (codeTracked()) code >>= 1;
      path.pop_back();
    }
    if (path.empty()) return std::nullopt;
    path.back() = false;
    if (codeTracked()) code -= 1;
  }
}

std::optional<Problem> readNameBlock(ByteReader& input, NameTree& tree, NameTable& names) {
  return NameBlockReader(input, tree, names).run();
}

}  // namespace quarnex::archive
