// The library's entries (include/quarnex/quarnex.h): what the tables say of each, and what
// extraction with the given options makes of it in an empty folder (the outcome rules).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "archive/records.h"
#include "base/utf8.h"
#include "extract/entry_path.h"
#include "extract/entry_rules.h"
#include "extract/extract.h"
#include "library/archive_data.h"
#include "platform/filesystem.h"
#include "quarnex/quarnex.h"
#include "read/entry_data.h"

namespace quarnex {
namespace {

using Mark = EntryList::Outcomes::Mark;

// The mark of what the rules decided; `pastEnd`: the tables show the entry's data missing.
Mark markOf(const extract::EntryFate& fate, bool pastEnd) {
  using Kind = extract::EntryFate::Kind;
  using Meeting = extract::EntryFate::Meeting;
  switch (fate.kind) {
    case Kind::written:
      if (!pastEnd) return Mark::written;
      return fate.replacesFile ? Mark::pastEndOldFileKept : Mark::pastEnd;
    case Kind::kept:
      return Mark::kept;
    case Kind::skipped:
      return Mark::judgedSkipped;
    case Kind::failed:
      break;
  }
  switch (fate.meeting) {
    case Meeting::noFolder:
      return Mark::noFolder;
    case Meeting::folderAtFileName:
      return Mark::folderAtFileName;
    case Meeting::kept:
      return Mark::kept;
    case Meeting::none:
      break;
  }
  return Mark::judgedFailed;
}

// Why an entry the rules let through fails all the same: a folder of its path is missing or
// is a file's name (`folderEnd`: where that folder ends in `outputPath`), or its data runs
// past the end of the archive.
std::string failureAfterTheRules(Mark mark, std::string_view outputPath, std::uint16_t folderEnd,
                                 const archive::FileRecord& record, std::uint64_t archiveSize) {
  using Meeting = extract::EntryFate::Meeting;
  if (mark == Mark::noFolder) {
    return extract::meetingProblem(Meeting::noFolder, outputPath, folderEnd).message;
  }
  if (mark == Mark::folderAtFileName) {
    return extract::meetingProblem(Meeting::folderAtFileName, {}, 0).message;
  }
  std::string reason =
      read::entryDataPastEnd(record.dataOffset, record.storedSize, archiveSize).message;
  // As the run says it: the earlier entry's file stays.
  if (mark == Mark::pastEndOldFileKept) reason += extract::OLD_FILE_KEPT;
  return reason;
}

}  // namespace

EntryList Archive::entries() const {
  return data_ ? EntryList(data_.get(), data_->entryOutcomes()) : EntryList();
}

EntryList Archive::preview(const ExtractOptions& options) const {
  return data_ ? EntryList(data_.get(), data_->decideOutcomes(options)) : EntryList();
}

std::shared_ptr<const EntryList::Outcomes> Archive::Data::decideOutcomes(
    const ExtractOptions& options) const {
  auto outcomes = std::make_shared<EntryList::Outcomes>();
  outcomes->reserve(records.size());
  extract::EntryRules rules(names, options.keepExisting, records.size());
  // Data that the tables show missing fails, and leaves no file; any other data is taken
  // to be whole.
  const std::uint64_t archiveSize = source ? source->size() : 0;
  const auto pastEnd = [this, archiveSize](std::size_t index) {
    const archive::FileRecord& record = records[index];
    return read::surelyPastEnd(record.dataOffset, record.storedSize, record.isDeflated(),
                               archiveSize);
  };
  const auto cameWhole = [&pastEnd](std::size_t index) { return !pastEnd(index); };
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (options.choose && !options.choose(index, entryAt(index, *entryOutcomes()))) {
      outcomes->add(Mark::notChosen);
      continue;
    }
    const extract::EntryFate fate = rules.decide(records[index], index, cameWhole);
    outcomes->add(markOf(fate, fate.kind == extract::EntryFate::Kind::written && pastEnd(index)),
                  fate.folderEnd);
  }
  return outcomes;
}

Entry Archive::Data::entryAt(std::size_t index, const EntryList::Outcomes& outcomes) const {
  const archive::FileRecord& record = records[index];
  Entry entry = entryShell(record);
  const Mark mark = outcomes.mark(index);
  if (mark == Mark::notChosen) {
    entry.outcome = Entry::Outcome::notChosen;
    return entry;
  }
  // The entry's own verdict, and its output path, are made again; the rest comes from the
  // mark.
  extract::EntryFate fate = extract::judgeEntry(names, record);
  entry.outputPath = std::move(fate.output.text);
  switch (mark) {
    case Mark::written:
    case Mark::notChosen:
      return entry;
    case Mark::judgedSkipped:
    case Mark::judgedFailed:
      entry.outcome =
          mark == Mark::judgedSkipped ? Entry::Outcome::skipped : Entry::Outcome::failed;
      entry.skipReason = std::move(fate.reason.message);
      return entry;
    case Mark::kept:
      entry.outcome = Entry::Outcome::kept;
      entry.skipReason = ExtractObserver::KEPT_REASON;
      return entry;
    case Mark::noFolder:
    case Mark::folderAtFileName:
    case Mark::pastEnd:
    case Mark::pastEndOldFileKept:
      break;
  }
  entry.outcome = Entry::Outcome::failed;
  entry.skipReason = failureAfterTheRules(mark, entry.outputPath, outcomes.folderEnd(index), record,
                                          source ? source->size() : 0);
  return entry;
}

EntryList::EntryList() noexcept = default;
EntryList::EntryList(const EntryList&) noexcept = default;
EntryList& EntryList::operator=(const EntryList&) noexcept = default;
EntryList::EntryList(EntryList&&) noexcept = default;
EntryList& EntryList::operator=(EntryList&&) noexcept = default;
EntryList::~EntryList() = default;

EntryList::EntryList(const Archive::Data* archive,
                     std::shared_ptr<const Outcomes> outcomes) noexcept
    : archive_(archive), outcomes_(std::move(outcomes)) {}

std::size_t EntryList::size() const noexcept {
  return outcomes_ ? outcomes_->size() : 0;
}

Entry EntryList::operator[](std::size_t index) const {
  return archive_->entryAt(index, *outcomes_);
}

std::string_view EntryList::directory(std::size_t index) const {
  return archive_->nameAt(archive_->records[index].dirNameIndex);
}

std::string_view EntryList::name(std::size_t index) const {
  return archive_->nameAt(archive_->records[index].fileNameIndex);
}

Entry::Outcome EntryList::outcome(std::size_t index) const {
  switch (outcomes_->mark(index)) {
    case Mark::written:
      return Entry::Outcome::written;
    case Mark::notChosen:
      return Entry::Outcome::notChosen;
    case Mark::kept:
      return Entry::Outcome::kept;
    case Mark::judgedSkipped:
      return Entry::Outcome::skipped;
    case Mark::judgedFailed:
    case Mark::noFolder:
    case Mark::folderAtFileName:
    case Mark::pastEnd:
    case Mark::pastEndOldFileKept:
      break;
  }
  return Entry::Outcome::failed;
}

std::string nameText(std::string_view nameBytes) {
  std::string text;
  text.reserve(nameBytes.size());
  for (const char32_t c : platform::nameCharacters(nameBytes)) base::appendUtf8(c, text);
  return text;
}

std::string caseFoldedName(std::string_view nameBytes) {
  return platform::caseFoldedName(nameBytes);
}

std::string plainPath(std::string_view path) {
  return extract::plainOutputPath(path);
}

}  // namespace quarnex
