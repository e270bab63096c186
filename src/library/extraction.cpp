// The library's extraction and test runs (include/quarnex/quarnex.h) over the engine
// (src/extract), with the run's counts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/records.h"
#include "extract/extract.h"
#include "extract/extraction.h"
#include "library/archive_data.h"
#include "library/counting_observer.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"

namespace quarnex {
namespace {

// The entries `choose` takes, in table order: their records and their indexes.
struct ChosenEntries {
  std::vector<archive::FileRecord> records;
  std::vector<std::size_t> indexes;
};

// Calls `choose` once for each entry, in table order and on the calling thread, before the run
// begins. The entry it sees carries its outcome under default options, so a run's `keepExisting`
// does not show in it.
ChosenEntries chosenEntries(const Archive::Data& archive,
                            const std::function<bool(std::size_t, const Entry&)>& choose) {
  ChosenEntries chosen;
  for (std::size_t index = 0; index < archive.records.size(); ++index) {
    if (!choose(index, archive.entryAt(index, *archive.entryOutcomes()))) continue;
    // The two vectors grow together: the record at a position came from the table index at the
    // same position. If entries 2 and 5 are taken, `records` holds two records and `indexes` holds
    // {2, 5}.
    chosen.records.push_back(archive.records[index]);
    chosen.indexes.push_back(index);
  }
  return chosen;
}

// The answer of each public run below when `data_` is null; its counts stay at their defaults, as
// no run began.
ExtractResult movedFromExtraction() {
  return {ExtractResult::Status::archiveUnusable, library::movedFromArchive(), {}};
}

}  // namespace

// The one path behind extracting, testing and comparing, which differ only in `folder` and
// `writing`. Problems of the archive are reported before those of the folder, and either one ends
// the call before the observer hears anything.
ExtractResult Archive::Data::extract(platform::Directory folder, ExtractObserver& observer,
                                     const ExtractOptions& options,
                                     extract::Writing writing) const {
  // This must come before `*source` below: a file that could not be opened leaves `source` null.
  if (status != Status::ok) return {ExtractResult::Status::archiveUnusable, problem, {}};
  if (!folder.openError().empty()) {
    return {ExtractResult::Status::folderUnusable, folder.openError(), {}};
  }
  // Kept as a local for the whole run, because `what` is given spans over its vectors. Without
  // `choose` it stays empty, and the archive's own table is passed with an empty index list.
  const ChosenEntries some =
      options.choose ? chosenEntries(*this, options.choose) : ChosenEntries{};
  const extract::Extraction what{*source,
                                 platform::identify(file),
                                 names,
                                 options.choose ? std::span(some.records) : std::span(records),
                                 some.indexes,
                                 writing,
                                 // Comparing only reads: nothing is kept or replaced.
                                 options.keepExisting && writing != extract::Writing::compare,
                                 {.crc32 = options.crc32, .sha256 = options.sha256}};
  // Zero asks for the default number of workers.
  const std::size_t workers = options.workers == 0 ? defaultWorkers() : options.workers;
  library::CountingObserver counting(observer);
  // `folder` is moved away here, so its error had to be read earlier.
  const ExtractResult::Status end = extract::extractAll(what, std::move(folder), counting, workers);
  // The counts are read only after the run has returned, and are handed over whatever status it
  // ended with. The problem text is empty: an entry that fails shows in the counts and in the
  // observer's calls.
  return {end, {}, counting.counts()};
}

std::size_t defaultWorkers() noexcept {
  return extract::defaultWorkerCount();
}

ExtractResult Archive::extract(const std::string& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // An empty folder name means the current directory. A folder that cannot be opened is not
  // handled here: `Data::extract()` turns its error into `folderUnusable`.
  return data_->extract(platform::Directory::at(folder.empty() ? "." : folder), observer, options,
                        extract::Writing::files);
}

#ifdef _WIN32
ExtractResult Archive::extract(const std::wstring& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  return data_->extract(platform::Directory::at(folder.empty() ? L"." : folder), observer, options,
                        extract::Writing::files);
}
#endif

ExtractResult Archive::extractInto(NativeFolder folder, ExtractObserver& observer,
                                   const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
#ifdef _WIN32
  // The native folder is a pointer-like handle on Windows, so making an integer of it takes a
  // `reinterpret_cast`; elsewhere it is already a number and is only converted.
  const auto handle = reinterpret_cast<std::intptr_t>(folder);
#else
  const auto handle = static_cast<std::intptr_t>(folder);
#endif
  return data_->extract(platform::Directory::sameAs(handle), observer, options,
                        extract::Writing::files);
}

// Goes through the same run as extraction, so `choose`, `workers` and the digest options apply
// here too.
ExtractResult Archive::test(ExtractObserver& observer, const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // No folder: nothing is made.
  return data_->extract(platform::Directory(), observer, options, extract::Writing::nothing);
}

// `keepExisting` has no effect here. What is found reaches the observer through `compared()`, and
// is counted as same, differing or missing.
ExtractResult Archive::compare(const std::string& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // Only looked at: what a killed run left is not cleared up.
  return data_->extract(
      platform::Directory::at(folder.empty() ? "." : folder, platform::Directory::Leftovers::keep),
      observer, options, extract::Writing::compare);
}

#ifdef _WIN32
ExtractResult Archive::compare(const std::wstring& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // Only looked at: what a killed run left is not cleared up.
  return data_->extract(
      platform::Directory::at(folder.empty() ? L"." : folder, platform::Directory::Leftovers::keep),
      observer, options, extract::Writing::compare);
}
#endif

}  // namespace quarnex
