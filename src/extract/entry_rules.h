#pragma once

// What becomes of an entry for its names, its path and the entries before it. Extraction
// asks judge() before it touches the disk; a listing, a test run and the library's entries
// ask decide(), which adds what the entries before leave in an empty folder. The disk side
// of extraction (OutputTree, the creation of files) follows the same rules with what really
// stands there, and says its outcomes in the words made here. What the entry's data comes
// to is not decided here: a run finds it as the data moves, and the library's preview adds
// the one failure the tables alone show, data past the archive's end (surelyPastEnd, in
// read/entry_data.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/name_block.h"
#include "archive/problem.h"
#include "archive/records.h"
#include "extract/entry_path.h"
#include "extract/path_nodes.h"

namespace quarnex::extract {

// What becomes of one entry.
struct EntryFate {
  enum class Kind : std::uint8_t {
    written,  // its file is written at `output`
    skipped,  // not extracted at all: its names or its path break a rule (`reason`)
    failed,   // no file can be made for it (`reason`); it is said as a failed entry
    kept,     // a file stands where it goes and, as asked, stays: it is not written
  };
  Kind kind = Kind::written;
  // Its directory, "/" and name as the archive spells them; none for a bad name index.
  std::optional<std::string> path;
  // Where its file goes, as it is written (its names joined by '/'); empty when its path
  // breaks a rule.
  WrittenPath output;
  // The file that gives way to a folder of this entry once its file is whole, if any.
  std::string replacedPath;
  // An earlier entry's file stands where its file goes: replaced once this one is whole,
  // and kept where it fails.
  bool replacesFile = false;
  // The earlier entry whose file this one replaces, at its name or where one of its folders
  // goes (the file that gives way), if any.
  std::optional<std::uint32_t> replacedEntry;
  Problem reason;  // why it is not written
  // Which rule of the entries that meet decided it, where one did, and for `noFolder` where
  // the missing folder ends in `output.text`: what a listing keeps instead of the words,
  // which meetingProblem() makes again.
  enum class Meeting : std::uint8_t { none, noFolder, folderAtFileName, kept };
  Meeting meeting = Meeting::none;
  std::uint16_t folderEnd = 0;
};

// The words of an entry's meeting with the entries before it, `output` its output path.
Problem meetingProblem(EntryFate::Meeting meeting, std::string_view output, std::size_t folderEnd);

// Added to the words of an entry that failed where a file stood at its name, which stays.
inline constexpr std::string_view OLD_FILE_KEPT = "; the old file is kept";

// The words for an entry whose name index leads to no name.
Problem nameIndexProblem(const char* which, std::uint16_t index, std::size_t nameCount);
// The words for a file that cannot be made: "cannot create the file: <why>".
Problem cannotCreate(std::string why);
// A folder stands where the entry's file goes. It is never removed for a file.
Problem folderAtFileName();
// The archive being read stands where the entry goes: it is never replaced.
Problem archiveBeingRead();
// The folder `folderPath` of an entry's file name (which is entered, never made) is not
// there, or a file stands in its place.
Problem noFolder(std::string_view folderPath);

// What an entry itself decides, whatever stands on disk: skipped for a name index that
// leads nowhere, an empty directory name, a path that leaves the folder (or, on Windows, a
// name Windows cannot hold); failed for a path that names no file or is longer than paths
// or names may be; written otherwise.
EntryFate judgeEntry(const archive::NameTable& names, const archive::FileRecord& record);

class EntryRules {
 public:
  // `keepExisting`: a file that stands where an entry's file or folder goes stays, and the
  // entry is kept (not written); otherwise it is replaced.
  // `entries`: about how many entries will be decided (a hint for the memory set aside).
  EntryRules(const archive::NameTable& names, bool keepExisting, std::size_t entries = 0);

  // judgeEntry() with these rules' names.
  EntryFate judge(const archive::FileRecord& record) const { return judgeEntry(names_, record); }

  // judge(), then what extraction into an empty folder meets when the entries decided
  // before this one (in table order) are written. `index` names the entry; `cameWhole`,
  // where given, says whether the earlier entry of that index wrote its file whole (its
  // folders that replace a file are made only then), and otherwise every file an entry is
  // decided to write is taken to be there:
  // - a file of an earlier entry where a folder of the directory name goes is replaced by
  //   the folder once this entry's file is whole (kept, with keepExisting: the entry is not
  //   written);
  // - a folder of the file name (a name may hold separators) is only entered: missing, or
  //   a file in its place, fails the entry;
  // - a folder where the file goes fails the entry;
  // - a file of an earlier entry where the file goes is replaced (kept, with keepExisting).
  // Names are told apart as this system's file systems tell them apart. What the entries
  // decided so far made is held by path node (PathNodes), one per folder and file, never
  // as a path's text: the memory grows with the paths, not with their length.
  using CameWhole = std::function<bool(std::size_t index)>;
  EntryFate decide(const archive::FileRecord& record, std::size_t index,
                   const CameWhole& cameWhole = {});

 private:
  static constexpr std::uint32_t NO_ENTRY = UINT32_MAX;
  enum class Standing : std::uint8_t { nothing, file, folder };
  // What a path node holds (PathNodes::Node::kind); its value is the owner: the entry whose
  // file this is, or for a folder the entry whose file must be whole for it to be made (it
  // replaces a file, or stands below one that does), or NO_ENTRY.
  void make(PathNodes::Id node, Standing standing, std::uint32_t owner,
            std::uint32_t gaveWay = NO_ENTRY);
  // What stands at `node` now, as far as the entries decided so far (and, through
  // `cameWhole`, their data) tell.
  Standing standingAt(PathNodes::Id node, const CameWhole& cameWhole);
  // The folders of the file name below `parent` (only entered), then the file's own node;
  // NONE with `fate` failed where one is missing.
  // `depth` is the number of the directory name's folders.
  PathNodes::Id fileNode(const archive::FileRecord& record, PathNodes::Id parent, std::size_t depth,
                         bool replacing, const CameWhole& cameWhole, EntryFate& fate);

  const archive::NameTable& names_;
  bool keepExisting_;
  PathNodes nodes_;
  // The owner of the file a folder replaced, for the folders that did (few).
  std::unordered_map<PathNodes::Id, std::uint32_t> gaveWay_;
};

}  // namespace quarnex::extract
