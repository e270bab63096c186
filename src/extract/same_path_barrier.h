#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnex::extract {

// Which earlier entries a planned entry must wait for, so that what several workers write
// is what one would: two writes of one file never overlap (the later one wins), and a
// folder is walked or made only once an earlier entry's file at that path is done (so
// `x/blocker` then `x/blocker/inside` finds the whole file that gives way to the folder, as
// it does one entry at a time); an entry whose folder replaces a file is registered under
// that folder's key too, so that the entries below it wait until it is made or not.
//
// Entries are named by their position among the entries run and their output key (outputKey(): one
// key for every name a file system could take for the same file). The barrier holds, for each key,
// the latest registered entry that writes it.
//
// Invariant: an entry that writes a file is registered from the moment it is planned until
// it is done and reported; an entry is planned only after every entry that writersOf()
// returns for its key is done. Used by the planning thread alone.
class SamePathBarrier {
 public:
  // `entry` writes the file `key`; it replaces an earlier writer of that key, which the
  // caller has waited for.
  void add(const std::string& key, std::size_t entry);
  // Forgets `entry`, unless a later entry has taken its key since.
  void remove(const std::string& key, std::size_t entry);
  // Appends the registered writers of `key` and of each folder on its way (each prefix
  // that ends before a '/'), nearest the root first. One pass over the key, however deep.
  void writersOf(std::string_view key, std::vector<std::size_t>& into) const;

 private:
  // Keys are hashed with FNV-1a, whose state after each byte is the hash of the key up to
  // there: the hashes of all folders on a path come with one pass over it, not one pass
  // each (a path may have 2,000 levels).
  struct HashedKey {
    std::string_view text;
    std::size_t hash;
  };
  static constexpr std::uint64_t FNV_OFFSET = 14695981039346656037U;
  static constexpr std::uint64_t FNV_PRIME = 1099511628211U;
  static std::uint64_t hashStep(std::uint64_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * FNV_PRIME;
  }
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
    std::size_t operator()(const std::string& key) const { return (*this)(std::string_view(key)); }
    std::size_t operator()(const HashedKey& key) const { return key.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const HashedKey& a, const std::string& b) const { return a.text == b; }
    bool operator()(const std::string& a, const HashedKey& b) const { return a == b.text; }
  };
  void appendWriter(HashedKey key, std::vector<std::size_t>& into) const;

  std::unordered_map<std::string, std::size_t, KeyHash, KeyEqual> writers_;
};

}  // namespace quarnex::extract
