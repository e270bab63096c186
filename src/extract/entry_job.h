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
#include "extract/entry_data.h"
#include "extract/inflater.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

namespace quarnex {
class ExtractObserver;
}

namespace quarnex::extract {

using Observer = ExtractObserver;

// One entry of the table on its way from the archive to its file. Planning (in table
// order, on one thread) decides what becomes of it and finds or makes its folder; the file
// is then made and the data moved by whichever thread takes the job; the outcome is
// reported in table order again.
struct EntryJob {
  enum class Kind {
    skipped,             // not extracted at all: `reason` says why
    extract,             // its file (or the failure to make it) is ready; data to move
    decoderUnavailable,  // its file was made, but no decompressor could be set up
    interrupted,         // its data stopped moving when the run was told to stop; no file
    cancelled,           // the run was told to stop before its data began to move
  };

  std::size_t index = 0;
  archive::FileRecord record{};
  Kind kind = Kind::skipped;
  std::optional<std::string> path;  // as the archive names it; none for a bad name index
  std::string key;  // the file it writes, the same for every alias (empty on one thread)
  // Where its file gives way to a folder of its own once it is whole: that file's output key
  // (later entries below it wait for this one), and the folders made then below `directory`.
  std::string folderKey;
  std::vector<std::string> foldersToMake;
  Problem reason;             // why it is skipped
  bool keptExisting = false;  // skipped because a file stood at its name (-k)

  // Where its file is to be made (by whichever thread moves the data), held until the data
  // has moved: an interrupted entry's file is removed from there.
  std::shared_ptr<const platform::Directory> directory;
  std::string fileName;
  const platform::FileIdentity* spare = nullptr;  // the archive, which is never replaced
  bool keepExisting = false;  // a file that stands at its name already is left, and it skipped
  bool dataDropped = false;   // its data is read and inflated for nothing: no file is made
  // Its folder was made by this run and holds no folder at its name: nothing it must keep
  // or spare can stand there, so that is not looked at before its file is begun.
  bool freshName = false;

  platform::OutputFile out;
  std::optional<Problem> failure;  // why the entry failed, once it has
  bool dataMoved = false;          // its data began to move (a failure before: no file)
  bool oldFileKept = false;  // it failed or stopped, and the file that stood at its name stays
  std::uint64_t bytesWritten = 0;
};

// Called with how many stored bytes have been taken, when the observer wants to know.
using ProgressReport = std::function<void(std::uint64_t consumed)>;

// Makes the file of a planned entry, unless planning found it cannot be made: the entry
// fails when it cannot be, and is skipped when the name is the archive's own, or is taken
// and to be kept. When the
// process has no descriptor to spare, `descriptorsFreed` is asked to wait until another
// entry gives some back (true) and the file is tried again, or says none will (false).
void openOutput(EntryJob& job, const std::function<bool()>& descriptorsFreed);

// Moves a planned entry's data into its new file and, when it is whole, puts the file under
// the entry's name, setting `failure`, `oldFileKept` and `bytesWritten`; deflated data goes
// through `inflater`, which is made ready for it. A file that failed is thrown away. When
// the observer asks to stop, the data stops moving and the new file is thrown away (the
// entry is `interrupted`), or, before it began, is never made (`cancelled`). Memory that cannot be
// had fails the entry, not the run. Safe to run for different jobs, buffers and inflaters
// on different threads at once.
void moveEntryData(const archive::ByteSource& archive, EntryJob& job, DataBuffers& buffers,
                   Inflater* inflater, const Observer& observer, const ProgressReport& report);

// Whether a job that is done made its file whole (testing: its data came whole).
inline bool cameWhole(const EntryJob& job) {
  return job.kind == EntryJob::Kind::extract && !job.failure;
}

// What the observer hears of a job, in table order: its line begins (an entry that is not
// skipped), then its outcome.
void announce(const EntryJob& job, Observer& observer);
void conclude(const EntryJob& job, Observer& observer);

}  // namespace quarnex::extract
