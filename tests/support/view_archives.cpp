/*
 * Builds each archive from a name list, directories first and files after, which withRecords pairs
 * up by position, so the two counts passed along must match that list.
 */
#include "support/view_archives.h"

#include <string>
#include <vector>

namespace quarnex::testing {
namespace {

// Names first, then one record per entry, every record on one blob of one byte.
Bytes withRecords(const std::vector<std::string>& names, std::size_t records,
                  std::size_t directories, std::size_t files) {
  ArchivePlan plan;
  plan.setNames(names);
  plan.blobs.push_back({'x'});
  plan.records.reserve(records);
  for (std::size_t k = 0; k < records; ++k) {
    RecordPlan record;
    record.declaredSize = 1;
    // Both counts must be above zero for the remainders, and their sum at most 65536 for the
    // indexes to fit 16 bits.
    record.dirNameIndex = static_cast<std::uint16_t>(k % directories);
    // File names start at index `directories`: with 1000 of each, record 2003 gets directory 3 and
    // index 1002, "f2".
    record.fileNameIndex = static_cast<std::uint16_t>(directories + (k / directories) % files);
    plan.records.push_back(record);
  }
  return plan.serialize();
}

// `text` and a number, filled up to `length` characters.
std::string longName(const char* text, std::size_t number, std::size_t length) {
  std::string name = text + std::to_string(number) + "-";
  // The number stands before the padding, since resize cuts a longer name at its end.
  name.resize(length, 'a');
  return name;
}

}  // namespace

Bytes sharedLongNamesArchive(std::size_t records, std::size_t directories, std::size_t files) {
  constexpr std::size_t FOLDERS = 15;
  constexpr std::size_t NAME_LENGTH = 250;
  std::vector<std::string> names;
  for (std::size_t d = 0; d < directories; ++d) {
    std::string directory;
    for (std::size_t level = 0; level < FOLDERS; ++level) {
      if (level > 0) directory.push_back('/');
      // Numbers run on across directories: directory 1 starts at "dir15", so no two share a folder
      // name.
      directory += longName("dir", d * FOLDERS + level, NAME_LENGTH);
    }
    names.push_back(directory);
  }
  for (std::size_t f = 0; f < files; ++f) names.push_back(longName("file", f, NAME_LENGTH));
  return withRecords(names, records, directories, files);
}

Bytes tinyEntriesArchive(std::size_t count) {
  constexpr std::size_t PER_FOLDER = 1000;
  std::vector<std::string> names;
  for (const char* kind : {"d", "f"}) {
    for (std::size_t n = 0; n < PER_FOLDER; ++n)
      names.push_back(std::string(kind).append(std::to_string(n)));
  }
  return withRecords(names, count, PER_FOLDER, PER_FOLDER);
}

}  // namespace quarnex::testing
