/*
 * Turns entries into the text lines of a listing and adds them up. One function formats a single
 * entry without any state, while the total gathers counts and sizes entry by entry and words the
 * closing lines from them.
 */
#include "driver/listing.h"

#include <cinttypes>
#include <cstdio>

#include "driver/console_text.h"
#include "driver/summary.h"

namespace quarnex::driver {

std::string listLine(std::size_t index, const Entry& entry) {
  char columns[64];
  // At their widest the columns take 8 + 1 + 10 + 1 + 11 + 2 = 33 characters, well within the
  // buffer: 4294967295 has 10 digits and -2147483648 has 11 characters.
  static_cast<void>(std::snprintf(columns, sizeof columns, "%-8s %10" PRIu32 " %11" PRId32 "  ",
                                  entry.deflated() ? "deflated" : "stored", entry.storedSize,
                                  entry.declaredSize));
  if (entry.extracted()) return columns + consoleSafe(entry.outputPath);
  // An entry whose name indexes lead nowhere has no path to show.
  const std::string subject = entry.directory.empty() && entry.name.empty()
                                  ? "entry " + std::to_string(index)
                                  : consoleSafe(entry.directory + "/" + entry.name);
  // As an unpacking run says it: a kept file is a skip it was asked for.
  const char* verb = entry.outcome == Entry::Outcome::failed ? " failed: " : " skipped: ";
  return columns + subject + verb + consoleSafe(entry.skipReason);
}

void ListTotal::add(const Entry& entry, Entry::Outcome outcome) {
  ++entries;
  // Written entries need no counter, as written() subtracts the others: 5 entries with 1 failed
  // and 1 kept leave 3.
  switch (outcome) {
    case Entry::Outcome::written:
    case Entry::Outcome::notChosen:
      break;
    case Entry::Outcome::skipped:
      ++skipped;
      break;
    case Entry::Outcome::failed:
      ++failed;
      break;
    case Entry::Outcome::kept:
      ++kept;
      break;
  }
  // Sizes count whatever the outcome, and a negative declared size lowers its sum.
  storedBytes += entry.storedSize;
  declaredBytes += entry.declaredSize;
}

std::string ListTotal::line() const {
  return std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
         std::to_string(storedBytes) + " bytes stored, " + std::to_string(declaredBytes) +
         " bytes declared";
}

std::optional<std::string> ListTotal::closingLine() const {
  return notWrittenLine(failed, skipped, kept);
}

}  // namespace quarnex::driver
