/*
 * Keeps output paths as a tree of numbered nodes and finds a node by its parent and name through a
 * hash index. The index holds only ids; a slot with `NONE` is empty, and names are read back from
 * the name table whenever they are compared or hashed again. `find()` and `add()` share one probe,
 * and `folders()` adds a directory name's parts from the top down, remembering the resulting ids.
 * Nothing is ever removed, so the first empty slot proves a name absent.
 */
#include "extract/path_nodes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extract/separator.h"
#include "platform/filesystem.h"

namespace quarnex::extract {
namespace {

#ifdef _WIN32
constexpr bool BYTES_ARE_IDENTITY = false;  // names fold case there
#else
constexpr bool BYTES_ARE_IDENTITY = true;  // platform::nameIdentity() keeps the bytes
#endif

// Calls `use` with the identity of `name` (platform::nameIdentity()), made only where it is
// not the name's own bytes.
template <typename Use>
auto withIdentity(std::string_view name, Use use) {
  if constexpr (BYTES_ARE_IDENTITY) {
    return use(name);
  } else {
    const std::string identity = platform::nameIdentity(name);
    return use(std::string_view(identity));
  }
}

// Must agree with `hashOf()` on what equal means, or a name could be searched for in the wrong
// slots.
bool sameName(std::string_view a, std::string_view b) {
  if (a.data() == b.data() && a.size() == b.size()) return true;
  if constexpr (BYTES_ARE_IDENTITY) {
    return a == b;
  } else {
    return platform::nameIdentity(a) == platform::nameIdentity(b);
  }
}

// Each step can be undone, so two different values never become the same one.
std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

std::uint64_t hashBytes(std::uint64_t hash, std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);  // any byte order: only equality counts
    hash = mixed(hash ^ word);
  }
  // Starts from the length, then takes in the last bytes, at most seven: "abc" gives 0x03616263.
  std::uint64_t tail = bytes.size();
  for (; at < bytes.size(); ++at) tail = (tail << 8) | static_cast<unsigned char>(bytes[at]);
  return mixed(hash ^ tail ^ (std::uint64_t{bytes.size()} << 56));
}

constexpr std::size_t LEAST_SLOTS = 64;
// The index is at most this full (numerator over denominator), so that a probe stays short.
constexpr std::size_t FULL_NUMERATOR = 4;
constexpr std::size_t FULL_DENOMINATOR = 5;

// Slots for `nodes` nodes.
std::size_t slotsFor(std::size_t nodes) {
  return std::max(LEAST_SLOTS, nodes / FULL_NUMERATOR * FULL_DENOMINATOR + FULL_DENOMINATOR);
}

}  // namespace

// Room for the folders beside one node an entry.
PathNodes::PathNodes(const archive::NameTable& names, std::uint64_t seed, std::size_t expected)
    : names_(names), seed_(mixed(seed)), slots_(slotsFor(expected + expected / 8), NONE) {}

std::string_view PathNodes::nameOf(const Node& node) const {
  const std::string_view name = std::string_view(names_[node.nameIndex]).substr(node.offset);
  std::size_t length = 0;
  while (length < name.size() && !isSeparator(name[length])) ++length;
  return name.substr(0, length);
}

// The parent is part of the hash, so one name below many folders does not pile up in one place.
std::uint64_t PathNodes::hashOf(Id parent, std::string_view name) const {
  return withIdentity(
      name, [&](std::string_view identity) { return hashBytes(mixed(seed_ ^ parent), identity); });
}

std::size_t PathNodes::slotOf(Id parent, std::string_view name, std::uint64_t hash) const {
  // The hash's top half scaled to the slots (which need not be a power of two).
  const std::uint64_t count = slots_.size();
  // A top half of 0x80000000 with 64 slots starts at 32. The walk wraps at the end and stops
  // because the index is never full.
  for (auto slot = static_cast<std::size_t>(((hash >> 32) * count) >> 32);;
       slot = slot + 1 == count ? 0 : slot + 1) {
    const Id id = slots_[slot];
    if (id == NONE) return slot;
    const Node& node = (*this)[id];
    if (node.parent == parent && sameName(nameOf(node), name)) return slot;
  }
}

PathNodes::Id PathNodes::find(Id parent, std::string_view name) const {
  return slots_[slotOf(parent, name, hashOf(parent, name))];
}

PathNodes::Id PathNodes::add(Id parent, std::uint16_t nameIndex, std::string_view name) {
  std::size_t slot = slotOf(parent, name, hashOf(parent, name));
  // An existing node is returned untouched, with the spelling and value it was first given.
  if (slots_[slot] != NONE) return slots_[slot];
  Node node;
  node.parent = parent;
  node.nameIndex = nameIndex;
  // Pointer subtraction: `name` must be a view into this very table name, not a copy of its text.
  node.offset = static_cast<std::uint16_t>(name.data() - names_[nameIndex].data());
  // Ids start at 1, so node 8193 opens the second chunk. A new chunk is zeroed, which gives its
  // kinds their starting value.
  if (count_ % CHUNK == 0) chunks_.push_back(std::make_unique<Chunk>());
  ++count_;
  const auto id = static_cast<Id>(count_);
  (*this)[id] = node;
  // The new node is counted already: with 64 slots the 52nd makes the index grow. Growing moves
  // everything, so the slot found before is void.
  if (count_ * FULL_DENOMINATOR > slots_.size() * FULL_NUMERATOR) {
    grow();
    slot = slotOf(parent, name, hashOf(parent, name));
  }
  slots_[slot] = id;
  return id;
}

void PathNodes::grow() {
  std::vector<Id> bigger(slots_.size() * 2, NONE);
  // Swapped first, because `slotOf()` searches `slots_` and has to see the larger, empty index.
  slots_.swap(bigger);
  // Every node but the one just added, which its caller files.
  for (Id id = 1; id < count_; ++id) {
    const Node& node = (*this)[id];
    const std::string_view name = nameOf(node);
    slots_[slotOf(node.parent, name, hashOf(node.parent, name))] = id;
  }
}

std::span<const PathNodes::Id> PathNodes::folders(std::uint16_t nameIndex) {
  if (folderStart_.empty()) folderStart_.assign(names_.size(), NONE);
  std::uint32_t start = folderStart_[nameIndex];
  if (start == NONE) {
    start = static_cast<std::uint32_t>(folderNodes_.size());
    // Holds the place of the count, known only after the walk. For "a/b/c" the list becomes 3
    // followed by three ids.
    folderNodes_.push_back(0);
    Id parent = TOP;
    const std::string_view directory = names_[nameIndex];
    forEachWrittenName(directory, [&](std::string_view name, std::size_t) {
      parent = add(parent, nameIndex, name);
      folderNodes_.push_back(parent);
      return true;
    });
    folderNodes_[start] = static_cast<Id>(folderNodes_.size() - start - 1);
    // Set last: if memory runs out during the walk, the name still counts as not made and is built
    // anew next time.
    folderStart_[nameIndex] = start;
  }
  return std::span<const Id>(folderNodes_).subspan(start + 1, folderNodes_[start]);
}

}  // namespace quarnex::extract
