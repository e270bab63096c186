#pragma once

// What the observer hears of each entry: the one place where a job becomes the observer's
// calls, for the one-thread run and the pool alike.

#include "extract/entry_job.h"

namespace quarnex::extract {

// What the observer hears of a job, in table order: its line begins (an entry that is not
// skipped), then its outcome.
void announce(const EntryJob& job, Observer& observer);
void conclude(const EntryJob& job, Observer& observer);

}  // namespace quarnex::extract
