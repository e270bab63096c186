#include "driver/listing.h"

#include <cinttypes>
#include <cstdio>

#include "driver/console_text.h"

namespace quarnex::driver {

std::string listLine(std::size_t index, const Entry& entry) {
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-8s %10" PRIu32 " %11" PRId32 "  ",
                entry.deflated() ? "deflated" : "stored", entry.storedSize, entry.declaredSize);
  if (entry.extracted()) return columns + consoleSafe(entry.outputPath);
  // An entry whose name indexes lead nowhere has no path to show.
  const std::string subject = entry.directory.empty() && entry.name.empty()
                                  ? "entry " + std::to_string(index)
                                  : consoleSafe(entry.directory + "/" + entry.name);
  return columns + subject + " skipped: " + consoleSafe(entry.skipReason);
}

void ListTotal::add(const Entry& entry) {
  ++entries;
  if (!entry.extracted()) ++skipped;
  storedBytes += entry.storedSize;
  declaredBytes += entry.declaredSize;
}

std::string ListTotal::line() const {
  return std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
         std::to_string(skipped) + " skipped, " + std::to_string(storedBytes) + " bytes stored, " +
         std::to_string(declaredBytes) + " bytes declared";
}

}  // namespace quarnex::driver
