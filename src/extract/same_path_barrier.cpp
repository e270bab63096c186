/*
 * Writers sit in a hash map by output key; a lookup probes it for each folder prefix and then the
 * whole key, extending one running hash.
 */
#include "extract/same_path_barrier.h"

namespace quarnex::extract {

std::size_t SamePathBarrier::KeyHash::operator()(std::string_view key) const {
  std::uint64_t hash = FNV_OFFSET;
  for (const char c : key) hash = hashStep(hash, c);
  return static_cast<std::size_t>(hash);
}

void SamePathBarrier::add(const std::string& key, std::size_t entry) {
  writers_[key] = entry;
}

void SamePathBarrier::remove(const std::string& key, std::size_t entry) {
  const auto writer = writers_.find(key);
  // After add(k, 3) and add(k, 7), remove(k, 3) must leave 7 registered.
  if (writer != writers_.end() && writer->second == entry) writers_.erase(writer);
}

void SamePathBarrier::writersOf(std::string_view key, std::vector<std::size_t>& into) const {
  if (writers_.empty()) return;
  std::uint64_t hash = FNV_OFFSET;
  for (std::size_t at = 0; at < key.size(); ++at) {
    // Probing before the slash is hashed gives `a` in `a/b` the same hash KeyHash gave the stored
    // key `a`.
    if (key[at] == '/') appendWriter({key.substr(0, at), static_cast<std::size_t>(hash)}, into);
    hash = hashStep(hash, key[at]);
  }
  appendWriter({key, static_cast<std::size_t>(hash)}, into);
}

void SamePathBarrier::appendWriter(HashedKey key, std::vector<std::size_t>& into) const {
  const auto writer = writers_.find(key);
  if (writer != writers_.end()) into.push_back(writer->second);
}

}  // namespace quarnex::extract
