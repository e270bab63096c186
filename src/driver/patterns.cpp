#include "driver/patterns.h"

#include <cstddef>

namespace quarnex::driver {
namespace {

char folded(char c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

unsigned char byteOf(char c) {
  return static_cast<unsigned char>(c);
}

// Reads the "[...]" at the start of `set` (just after its '['): the bytes it takes, folded
// where asked. Returns the length of the set up to and with its ']', or 0 when it has none
// (the '[' is then an ordinary character).
std::size_t readSet(std::string_view set, bool foldCase, std::bitset<256>& bytes) {
  std::size_t at = 0;
  const bool negated = at < set.size() && (set[at] == '!' || set[at] == '^');
  if (negated) ++at;
  const std::size_t first = at;
  std::bitset<256> members;
  while (at < set.size() && (set[at] != ']' || at == first)) {
    const unsigned char low = byteOf(folded(set[at], foldCase));
    unsigned char high = low;
    if (at + 2 < set.size() && set[at + 1] == '-' && set[at + 2] != ']') {
      high = byteOf(folded(set[at + 2], foldCase));
      at += 2;
    }
    for (unsigned byte = low; byte <= high; ++byte) members.set(byte);
    ++at;
  }
  if (at >= set.size()) return 0;
  bytes = negated ? ~members : members;
  return at + 1;
}

}  // namespace

Pattern::Pattern(std::string_view plain, bool foldCase) : foldCase_(foldCase) {
  // A set closes at a ']' after its first member: where none stands further on, a '[' is
  // an ordinary character without reading on (so reading stays linear in the pattern: a set
  // that closes is stepped over whole).
  const std::size_t lastClose = plain.rfind(']');
  for (std::size_t p = 0; p < plain.size();) {
    Element element{Element::Kind::byte, {}};
    std::size_t width = 1;
    if (plain[p] == '*') {
      element.kind = Element::Kind::star;
    } else if (plain[p] == '?') {
      element.kind = Element::Kind::any;
    } else if (const std::size_t set =
                   plain[p] == '[' && lastClose != std::string_view::npos && lastClose > p + 1
                       ? readSet(plain.substr(p + 1), foldCase, element.bytes)
                       : 0;
               set != 0) {
      element.kind = Element::Kind::set;
      width = set + 1;
    } else {
      element.bytes.set(byteOf(folded(plain[p], foldCase)));
    }
    if (element.kind != Element::Kind::byte) plainPath_ = false;
    elements_.push_back(element);
    p += width;
  }
}

bool Pattern::takes(const Element& element, char c) const {
  return element.kind == Element::Kind::any || element.bytes.test(byteOf(folded(c, foldCase_)));
}

bool Pattern::matches(std::string_view path, std::size_t* steps) const {
  const std::size_t length = elements_.size();
  if (plainPath_ && length > 0 && path.size() > length && path[length] == '/') {
    path = path.substr(0, length);  // below the folder named
  }
  return matchesFrom(path, steps);
}

// The classic matcher with one remembered '*': on a mismatch the last '*' takes one more
// character and matching resumes after it. Each character of the path is tried against
// each element at most once per position of that '*': no recursion, no rescanning.
bool Pattern::matchesFrom(std::string_view path, std::size_t* steps) const {
  std::size_t e = 0;
  std::size_t s = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starMatched = 0;
  std::size_t work = 0;
  while (s < path.size()) {
    ++work;
    if (e < elements_.size() && elements_[e].kind == Element::Kind::star) {
      starAt = e++;
      starMatched = s;
    } else if (e < elements_.size() && takes(elements_[e], path[s])) {
      ++e;
      ++s;
    } else if (starAt != std::string_view::npos) {
      e = starAt + 1;
      s = ++starMatched;
    } else {
      break;
    }
  }
  if (steps != nullptr) *steps = work;
  if (s < path.size()) return false;
  while (e < elements_.size() && elements_[e].kind == Element::Kind::star) ++e;
  return e == elements_.size();
}

bool matchesPattern(std::string_view pattern, std::string_view path, bool foldCase) {
  return Pattern(pattern, foldCase).matches(path);
}

}  // namespace quarnex::driver
