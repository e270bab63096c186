#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnex::platform {

// The names a run gives what stands in the output tree only while it writes: a new file
// until it is whole, a folder being built where a file stands, and that file once it is
// moved aside. They must be names every file system takes (FAT, exFAT, NTFS, SMB shares:
// only letters, digits, '.', '-' and '~', no trailing dot or space, short), that no entry
// of the archive takes in any folder, and that a later run can tell from a user's files:
//
//   .quarnex[V]-OWNER-COUNT-CHECK.KIND
//
// V is the run's variant (empty for 0): the first that no name of the archive begins with
// (see temporaryVariantFor), so no entry can meet a temporary name. OWNER is the process,
// COUNT keeps its files apart, CHECK is a digest of all of it (a user's file that merely
// begins the same way is not taken for one), and KIND says what the name stands for: "new"
// (a new file), "dir" (a folder being built), or "old~" followed by the name of the file
// moved aside, so that the next run can put it back.
struct TemporaryName {
  enum class Kind { newFile, folder, movedAside };
  unsigned variant = 0;
  std::uint64_t owner = 0;
  std::uint64_t count = 0;
  Kind kind = Kind::newFile;
  std::string originalName;  // movedAside: the name the file had

  std::string text() const;
  // The name's parts, when `name` is one that a run made; nothing for any other name.
  static std::optional<TemporaryName> parse(std::string_view name);
};

// This process's id, the OWNER of its temporary names (defined with the file system calls).
std::uint64_t currentProcessId();

// The name for the next new file (or folder) of this process, `variant` as given.
TemporaryName nextTemporaryName(unsigned variant, TemporaryName::Kind kind);

// The first variant whose temporary names no name in `names` begins (in any letter case),
// each name split at '/' and '\\' into its levels. One pass: a name rules out one variant
// at most, so one of the first names.size() + 1 is free.
unsigned temporaryVariantFor(std::span<const std::string> names);

}  // namespace quarnex::platform
