/*
 * Turns a job into the observer's calls, in two steps: announce() opens an entry's line, then
 * conclude() tells its outcome. Both go by the job's kind, so skipped jobs are told by conclude()
 * alone and cancelled ones by neither. Nothing is kept between the calls.
 */
#include "extract/entry_report.h"

#include <string>

#include "extract/entry_rules.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

namespace {
// Why a job whose data moved failed, and whether what stood at its name stays.
std::string failureWords(const EntryJob& job) {
  std::string words = job.failure->message;
  if (job.oldFileKept) words += OLD_FILE_KEPT;
  return words;
}
}  // namespace

void announce(const EntryJob& job, Observer& observer) {
  switch (job.kind) {
    case EntryJob::Kind::extract:
    case EntryJob::Kind::decoderUnavailable:
    case EntryJob::Kind::interrupted:
      // The path is dereferenced unchecked, so a job of these kinds must carry one.
      observer.started(job.plan.index, *job.plan.path, job.plan.record.storedSize);
      break;
    case EntryJob::Kind::skipped:
    case EntryJob::Kind::cancelled:
      break;
  }
}

void conclude(const EntryJob& job, Observer& observer) {
  switch (job.kind) {
    case EntryJob::Kind::skipped:
      if (job.kept) {
        observer.kept(job.plan.index, *job.plan.path);
      } else {
        // The path is passed on still optional: a record whose name index addresses no name was
        // skipped without one.
        observer.skippedBecause(job.plan.index, job.plan.path, job.reason.fault,
                                job.reason.message);
      }
      break;
    case EntryJob::Kind::extract:
      if (!job.failure) {
        if (job.digests) observer.digested(*job.digests);
        if (job.comparison) observer.compared(*job.comparison);
        observer.finishedWith(EntryFault::none, std::nullopt, job.bytesWritten);
      } else if (!job.dataMoved) {
        // No data moved, so the message goes out alone, without the note on the old file that
        // failureWords() may add.
        observer.notCreated(job.failure->message);
      } else {
        observer.finishedWith(job.failure->fault, failureWords(job), job.bytesWritten);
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
