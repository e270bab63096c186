/*
 * Turns a job's kind and outcome into observer calls. For one job announce() comes first, then the
 * moving of its data, then conclude(). finishedWith(), notCreated(), decoderUnavailable() and
 * interrupted() carry no index, so they speak of the entry last started, and the calls for two
 * jobs must not be mixed.
 */
#include "extract/entry_report.h"

#include "quarnex/quarnex.h"

namespace quarnex::extract {

namespace {
// Said of an entry that was not written, where a file stood at its name before.
constexpr const char* OLD_FILE_KEPT = "; the old file is kept";
}  // namespace

void announce(const EntryJob& job, Observer& observer) {
  switch (job.kind) {
    case EntryJob::Kind::extract:
    case EntryJob::Kind::decoderUnavailable:
    case EntryJob::Kind::interrupted:
      observer.started(job.index, *job.path, job.record.storedSize);
      break;
    case EntryJob::Kind::skipped:
    case EntryJob::Kind::cancelled:
      break;
  }
}

void conclude(const EntryJob& job, Observer& observer) {
  switch (job.kind) {
    case EntryJob::Kind::skipped:
      if (job.keptExisting) {
        observer.kept(job.index, *job.path);
      } else {
        // The path is handed on as an optional, not dereferenced: an entry with a bad name index
        // has none.
        observer.skippedBecause(job.index, job.path, job.reason.fault, job.reason.message);
      }
      break;
    case EntryJob::Kind::extract:
      if (!job.failure) {
        observer.finishedWith(EntryFault::none, std::nullopt, job.bytesWritten);
      } else if (!job.dataMoved) {
        observer.notCreated(job.failure->message);
      } else {
        // The byte count is told on failure too, since some data may have gone out before the
        // fault.
        observer.finishedWith(job.failure->fault,
                              job.failure->message + (job.oldFileKept ? OLD_FILE_KEPT : ""),
                              job.bytesWritten);
      }
      break;
    case EntryJob::Kind::decoderUnavailable:
      observer.decoderUnavailable();
      break;
    case EntryJob::Kind::interrupted:
      observer.interrupted(job.oldFileKept);
      break;
    case EntryJob::Kind::cancelled:
      break;  // it never began: nothing to tell
  }
}

}  // namespace quarnex::extract
