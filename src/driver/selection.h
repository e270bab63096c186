#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/patterns.h"
#include "quarnex/quarnex.h"

namespace quarnex::driver {

// The entries that -i patterns choose (all of them without one) less those an -x pattern
// matches, which -i patterns found any, and which -x patterns left any out.
class Selection {
 public:
  Selection(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions);

  // Whether the entry is chosen, noting which patterns matched it.
  bool chooses(const Entry& entry);
  // Whether chooses() would choose it, nothing noted.
  bool matches(const Entry& entry) const;
  bool choosesAll() const { return given_.empty() && excluded_.empty(); }
  std::size_t count() const { return count_; }

  // The patterns that found nothing.
  std::vector<std::string> unmatched() const;
  // A line for each -i pattern that found nothing, and one on standard error for each -x
  // pattern that left nothing out (which costs the run nothing); whether an -i pattern
  // found nothing.
  bool reportUnmatched() const;

 private:
  std::vector<std::string> given_;
  std::vector<std::string> exclusionsGiven_;
  std::vector<Pattern> compiled_;
  std::vector<Pattern> excluded_;
  std::vector<char> matched_;  // bools; not the bit vector, for the compilers' sake
  std::vector<char> excludedAny_;
  std::size_t count_ = 0;
};

}  // namespace quarnex::driver
