#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/problem.h"
#include "archive/records.h"
#include "extract/extraction.h"
#include "extract/read_path.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "read/inflater.h"

namespace quarnex::extract {

// One entry of the table on its way from the archive to its file, in three parts, each with
// its writer (run_scheduler.h says when each hands over to the next):
// - `plan`: what planning decides, in table order on the calling thread; fixed once the
//   entry is planned, read by whoever runs it and by the report;
// - what the runner holds while it makes the file and moves the data (`directory`, `out`):
//   planning hands the folder over, the runner lets it go when the data has moved;
// - the outcome, which the report reads once the entry is done: planning gives it its first
//   value (skipped and why, a failure found on the way), the runner its last (the file
//   made or not, the data moved whole, failed, stopped).
struct EntryJob {
  enum class Kind {
    skipped,             // not extracted at all: `reason` says why
    extract,             // its file (or the failure to make it) is ready; data to move
    decoderUnavailable,  // its file was made, but no decompressor could be set up
    interrupted,         // its data stopped moving when the run was told to stop; no file
    cancelled,           // the run was told to stop before its data began to move
  };

  // What planning decides.
  struct Plan {
    std::size_t index = 0;
    archive::FileRecord record{};
    std::optional<std::string> path;  // as the archive names it; none for a bad name index
    std::string key;  // the file it writes, the same for every alias (empty where the calling
    // thread runs every entry: nothing overlaps)
    // Where its file gives way to a folder of its own once it is whole: that file's output
    // key (later entries below it wait for this one), and the folders made then below
    // `directory`.
    std::string folderKey;
    std::vector<std::string> foldersToMake;
    std::string fileName;                           // its file's name in `directory`
    const platform::FileIdentity* spare = nullptr;  // the archive, which is never replaced
    bool keepExisting = false;  // a file that stands at its name already is left, and it skipped
    bool dataDropped = false;   // its data is read and inflated for nothing: no file is made
    // Nothing written (dataDropped): an earlier entry's file would stand at its name, as the
    // rules tell, and would stay where this entry fails.
    bool earlierFileStands = false;
    // Its folder was made by this run and holds no folder at its name: nothing it must keep
    // or spare can stand there, so that is not looked at before its file is begun.
    bool freshName = false;
    // No decompressor can be set up for its data: its file is made as any other's, and the
    // run ends with it (decoderUnavailable).
    bool decoderMissing = false;
    DigestsWanted digestsWanted{};
    // Comparing: its file is looked for at `fileName` in `directory` (found by planning),
    // unless a later entry writes the same file (`replacedLater`), or planning found that
    // something else stands in the way (`standsInstead`) or could not look (`unreadable`).
    bool comparing = false;
    bool replacedLater = false;
    std::optional<Comparison> standsInstead;
    std::optional<Problem> unreadable;
  };
  Plan plan;

  // What the runner holds. Where its file is to be made, held until the data has moved: an
  // interrupted entry's file is removed from there.
  std::shared_ptr<const platform::Directory> directory;
  platform::OutputFile out;

  // The outcome.
  Kind kind = Kind::skipped;
  Problem reason;                  // why it is skipped
  bool kept = false;               // skipped because a file stood at its name (-k)
  std::optional<Problem> failure;  // why the entry failed, once it has
  bool dataMoved = false;          // its data began to move (a failure before: no file)
  bool oldFileKept = false;  // it failed or stopped, and the file that stood at its name stays
  std::uint64_t bytesWritten = 0;
  std::optional<EntryDigests> digests;   // of its content, once it came whole and was asked for
  std::optional<Comparison> comparison;  // comparing: with the file, once it came whole
};

// Whether a job that is done made its file whole (testing: its data came whole).
inline bool cameWhole(const EntryJob& job) {
  return job.kind == EntryJob::Kind::extract && !job.failure;
}

}  // namespace quarnex::extract
