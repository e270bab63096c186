#pragma once

// Making an entry's file and moving its data into it, on whichever thread holds the job.

#include <cstdint>
#include <functional>

#include "archive/byte_source.h"
#include "extract/entry_job.h"
#include "extract/read_path.h"
#include "read/inflater.h"

namespace quarnex::extract {

// Called with how many stored bytes have been taken, when the observer wants to know; empty
// where it does not follow progress (followsProgress(), which does not change during a run).
using ProgressReport = std::function<void(std::uint64_t consumed)>;

// Makes the file of a planned entry, unless planning found it cannot be made: the entry
// fails when it cannot be, and is skipped when the name is the archive's own, or is taken
// and to be kept. When the process has no descriptor to spare, `descriptorsFreed` is asked
// to wait until another entry gives some back (true) and the file is tried again, or says
// none will (false). An entry no decompressor can inflate ends there: decoderUnavailable.
void openOutput(EntryJob& job, const std::function<bool()>& descriptorsFreed);

// Moves a planned entry's data into its new file and, when it is whole, puts the file under
// the entry's name, setting `failure`, `oldFileKept` and `bytesWritten`; deflated data goes
// through `inflater`, which is made ready for it. A file that failed is thrown away. When
// the observer asks to stop, the data stops moving and the new file is thrown away (the
// entry is `interrupted`), or, before it began, is never made (`cancelled`). Memory that
// cannot be had fails the entry, not the run. Safe to run for different jobs, buffers and
// inflaters on different threads at once.
void moveEntryData(const archive::ByteSource& archive, EntryJob& job, DataBuffers& buffers,
                   inflate::Inflater* inflater, const Observer& observer,
                   const ProgressReport& report);

}  // namespace quarnex::extract
