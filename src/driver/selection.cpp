/*
 * Decides which archive entries a run works on from the -i and -x patterns, and tells afterwards
 * which patterns did nothing. Patterns are prepared once, in the constructor, and an entry's path
 * is brought to the same form before the two are matched. chooses() leaves a mark per pattern that
 * unmatched() and reportUnmatched() read, so those two are of use only once the entries have gone
 * through chooses(); matches() gives the same answer and leaves no mark.
 */
#include "driver/selection.h"

#include <algorithm>
#include <utility>

#include "driver/console_text.h"
#include "driver/platform/command_line.h"
#include "driver/platform/console.h"

namespace quarnex::driver {
namespace {

#ifdef _WIN32
constexpr bool FOLD_CASE = true;  // as Windows takes names
#else
constexpr bool FOLD_CASE = false;
#endif

// Where names fold case, in every letter as the file system folds them ("CAF\xC9" and
// "caf\xE9" are one name on Windows), a pattern and a path are matched folded.
std::string foldedWhereNamesAre(std::string text) {
  return FOLD_CASE ? caseFoldedName(text) : std::move(text);
}

// Whether an -x value looks like the letters of a tar command (`-xvf`, `-xzf`: "vf", "zf"):
// the user most likely meant to unpack, and -x took the letters as a pattern.
bool looksLikeTarLetters(const std::string& value) {
  // Only the hint hangs on this, so a real pattern that fits, such as "txt", costs no more than
  // some extra words.
  return !value.empty() && value.size() <= 4 &&
         value.find_first_not_of("cxtvzjJfp") == std::string::npos;
}

void reportNothingExcluded(const std::string& pattern) {
  std::string line = "quarnex: no entry matches -x " + consoleSafe(pattern);
  if (looksLikeTarLetters(pattern)) {
    line += " (-x leaves out the entries that match it; to unpack, name the archive alone)";
  }
  platform::errorWriteLine(line);
}

std::string plainPathOf(const Entry& entry) {
  std::string path;
  path.append(entry.directory).append("/").append(entry.name);
  return plainPath(foldedWhereNamesAre(std::move(path)));
}

std::vector<Pattern> compiled(const std::vector<std::string>& patterns) {
  std::vector<Pattern> read;
  read.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    // Folding and plainPath() are the steps plainPathOf() puts an entry's path through, in the
    // same order; a change to one side alone could leave patterns that match nothing.
    read.emplace_back(plainPath(foldedWhereNamesAre(platform::asNameBytes(pattern))), FOLD_CASE);
  }
  return read;
}

bool anyMatches(const std::vector<Pattern>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const Pattern& pattern) { return pattern.matches(path); });
}

}  // namespace

Selection::Selection(const std::vector<std::string>& patterns,
                     const std::vector<std::string>& exclusions)
    : given_(patterns),
      exclusionsGiven_(exclusions),
      compiled_(compiled(patterns)),
      excluded_(compiled(exclusions)),
      matched_(patterns.size(), 0),
      excludedAny_(exclusions.size(), 0) {}

bool Selection::chooses(const Entry& entry) {
  bool chosen = given_.empty();
  const std::string path = plainPathOf(entry);
  // Goes on after a match, so that of two patterns that match the same entry neither is reported
  // as finding nothing.
  for (std::size_t at = 0; at < compiled_.size(); ++at) {
    if (!compiled_[at].matches(path)) continue;
    chosen = true;
    matched_[at] = 1;
  }
  // An -x pattern is credited only with entries that -i chose: one that matches none of those is
  // reported as excluding nothing, even if it matches others.
  if (!chosen) return false;
  for (std::size_t at = 0; at < excluded_.size(); ++at) {
    if (!excluded_[at].matches(path)) continue;
    chosen = false;
    excludedAny_[at] = 1;
  }
  // Counted per call, so an entry passed twice counts twice.
  if (chosen) ++count_;
  return chosen;
}

bool Selection::matches(const Entry& entry) const {
  if (choosesAll()) return true;
  const std::string path = plainPathOf(entry);
  return (given_.empty() || anyMatches(compiled_, path)) && !anyMatches(excluded_, path);
}

std::vector<std::string> Selection::unmatched() const {
  std::vector<std::string> patterns;
  for (std::size_t at = 0; at < given_.size(); ++at) {
    if (matched_[at] == 0) patterns.push_back(given_[at]);
  }
  return patterns;
}

bool Selection::reportUnmatched() const {
  const std::vector<std::string> patterns = unmatched();
  for (const std::string& pattern : patterns) {
    platform::consoleWrite("No entry matches ");
    platform::consoleWriteArgument(pattern);
    platform::consoleEndLine();
    platform::errorRepeatLine("quarnex: no entry matches " + consoleSafe(pattern));
  }
  for (std::size_t at = 0; at < exclusionsGiven_.size(); ++at) {
    if (excludedAny_[at] == 0) reportNothingExcluded(exclusionsGiven_[at]);
  }
  return !patterns.empty();
}

}  // namespace quarnex::driver
