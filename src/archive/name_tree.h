#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnex::archive {

// The code tree of the name block, as a map from node code to character. The root has
// code 1; the children of code c are 2c + 1 (reached by a 1 bit) and 2c (a 0 bit), so a
// node at depth d has a code from 2^d to 2^(d+1) - 1.
//
// It is held as a small trie of the paths to the leaves, which makes decoding one array
// step per bit. Only leaves down to depth 30 are kept: deeper codes no longer fit in 31
// bits, and the root's own code is never looked up, since a lookup follows at least one bit.
class NameTree {
 public:
  static constexpr int MAX_DECODABLE_DEPTH = 30;
  // A prefix code over byte values needs at most 256 leaves; far more than that is a
  // forged tree, refused before it can grow without bound.
  static constexpr std::size_t MAX_LEAVES = 65536;

  using Position = std::int32_t;
  static constexpr Position ROOT = 0;
  static constexpr Position NOWHERE = -1;  // below a path that leads to no leaf

  NameTree();

  static bool isDecodable(std::uint32_t code);

  // Enters a leaf. Codes that can never be looked up are passed over. Returns false when
  // the tree would exceed MAX_LEAVES.
  bool insert(std::uint32_t code, std::uint8_t character);
  std::optional<std::uint8_t> find(std::uint32_t code) const;
  std::size_t leafCount() const { return leafCount_; }

  // One bit of decoding: the position reached from `from` by `bit`, or NOWHERE.
  Position step(Position from, unsigned bit) const {
    return from == NOWHERE ? NOWHERE : nodes_[static_cast<std::size_t>(from)].child[bit & 1U];
  }
  // The character of the leaf at `at`, or -1 when `at` is no leaf.
  int characterAt(Position at) const { return nodes_[static_cast<std::size_t>(at)].character; }

 private:
  struct Node {
    Position child[2] = {NOWHERE, NOWHERE};
    std::int16_t character = -1;
  };
  std::vector<Node> nodes_;
  std::size_t leafCount_ = 0;
};

}  // namespace quarnex::archive
