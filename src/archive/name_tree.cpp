/*
 * Turns node codes into paths through one growing vector of nodes: after its leading 1, a code's
 * bits, highest first, are the turns taken from the root. insert() adds the nodes a path lacks;
 * find() walks the same bits and adds none. Code 6, binary 110, takes the 1-branch, then the
 * 0-branch.
 */
#include "archive/name_tree.h"

#include <bit>

namespace quarnex::archive {
namespace {
int depthOf(std::uint32_t code) {
  return static_cast<int>(std::bit_width(code)) - 1;
}
}  // namespace

NameTree::NameTree() : nodes_(1) {}

bool NameTree::isDecodable(std::uint32_t code) {
  return code >= 2 && depthOf(code) <= MAX_DECODABLE_DEPTH;
}

bool NameTree::insert(std::uint32_t code, std::uint8_t character) {
  if (!isDecodable(code)) return true;
  Position at = ROOT;
  for (int shift = depthOf(code) - 1; shift >= 0; --shift) {
    const unsigned bit = (code >> shift) & 1U;
    Position next = nodes_[static_cast<std::size_t>(at)].child[bit];
    if (next == NOWHERE) {
      next = static_cast<Position>(nodes_.size());
      nodes_.emplace_back();
      // The parent is indexed afresh, since emplace_back() may have moved every node.
      nodes_[static_cast<std::size_t>(at)].child[bit] = next;
    }
    at = next;
  }
  Node& leaf = nodes_[static_cast<std::size_t>(at)];
  // A code entered again replaces its character without counting twice.
  if (leaf.character < 0) {
    if (leafCount_ == MAX_LEAVES) return false;
    ++leafCount_;
  }
  leaf.character = character;
  return true;
}

std::optional<std::uint8_t> NameTree::find(std::uint32_t code) const {
  if (!isDecodable(code)) return std::nullopt;
  Position at = ROOT;
  for (int shift = depthOf(code) - 1; shift >= 0 && at != NOWHERE; --shift) {
    at = step(at, (code >> shift) & 1U);
  }
  if (at == NOWHERE || characterAt(at) < 0) return std::nullopt;
  return static_cast<std::uint8_t>(characterAt(at));
}

}  // namespace quarnex::archive
