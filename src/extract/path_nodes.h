#pragma once

// The folders and files of output paths, each held once as a node: one name below the node
// of its parent folder. A node's name is never held as text: it is the place in the name
// table where the name stands (a name of the archive, or a part of one between separators),
// so that a million entries below one long directory name cost that name once, and every
// path can be made again from the table when it is wanted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "archive/name_block.h"

namespace quarnex::extract {

class PathNodes {
 public:
  using Id = std::uint32_t;
  static constexpr Id TOP = 0;  // the folder extracted into: the parent of the first names
  static constexpr Id NONE = UINT32_MAX;

  // Twelve bytes, and its kind beside it: a node's name runs from `offset` to the next
  // separator of the name (or its end), as every written name does.
  struct Node {
    Id parent = TOP;
    std::uint16_t nameIndex = 0;  // the name of the table that holds its name
    std::uint16_t offset = 0;     // where its name begins in that name
    std::uint32_t value = 0;      // the owner's to use
  };
  static_assert(sizeof(Node) == 12);

  // `seed` varies the hash, so that no archive can be made to meet the same one again and
  // again (the names are compared whenever hashes agree: the answers never depend on it).
  // `expected`: about how many nodes will be made (a hint, bounded by the caller: one per
  // entry), so that the index is made once at its size.
  PathNodes(const archive::NameTable& names, std::uint64_t seed, std::size_t expected = 0);

  // The node of `name` below `parent`, names compared as this system's file systems compare
  // them (platform::nameIdentity()); NONE when there is none.
  Id find(Id parent, std::string_view name) const;
  // The same, made (kind and value 0) when there is none; `name` must be one of the
  // names between separators of the name table's name `nameIndex`.
  Id add(Id parent, std::uint16_t nameIndex, std::string_view name);
  // The nodes of the folders of the directory name `nameIndex` (its written names, top
  // first), made at the first call for that name; the span lasts until the call for
  // another name.
  std::span<const Id> folders(std::uint16_t nameIndex);

  Node& operator[](Id id) { return chunks_[(id - 1) / CHUNK]->nodes[(id - 1) % CHUNK]; }
  const Node& operator[](Id id) const { return chunks_[(id - 1) / CHUNK]->nodes[(id - 1) % CHUNK]; }
  // What the node stands for, the owner's to use (0 when it is made).
  std::uint8_t& kind(Id id) { return chunks_[(id - 1) / CHUNK]->kinds[(id - 1) % CHUNK]; }

 private:
  std::string_view nameOf(const Node& node) const;
  std::uint64_t hashOf(Id parent, std::string_view name) const;
  // The slot that holds the node of `name` below `parent`, or the empty one where it goes.
  std::size_t slotOf(Id parent, std::string_view name, std::uint64_t hash) const;
  void grow();

  // Nodes stand in chunks that are never moved: growing costs no copy of those made.
  static constexpr std::size_t CHUNK = 8192;
  struct Chunk {
    Node nodes[CHUNK];
    std::uint8_t kinds[CHUNK];
  };

  const archive::NameTable& names_;
  std::uint64_t seed_;
  std::vector<std::unique_ptr<Chunk>> chunks_;  // node `id` is the (id - 1)-th
  std::size_t count_ = 0;
  std::vector<Id> slots_;  // an open-addressed index of the nodes by parent and name
  // For each directory name, where its folders' nodes begin in folderNodes_ (NONE: not
  // made yet); there they stand as a count and the nodes.
  std::vector<std::uint32_t> folderStart_;
  std::vector<Id> folderNodes_;
};

}  // namespace quarnex::extract
