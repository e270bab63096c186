#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/name_block.h"
#include "archive/records.h"
#include "extract/content_compare.h"
#include "extract/entry_job.h"
#include "extract/entry_rules.h"
#include "extract/extraction.h"
#include "extract/index_set.h"
#include "extract/output_tree.h"
#include "platform/filesystem.h"

namespace quarnex::extract {

// Plans, entry by entry in table order, what becomes of each, as EntryRules decide it:
// skipped (and why), failed, kept, or extracted into a file in a folder found (and made)
// here. Folders are made in table order, after every earlier entry whose file could stand
// on the way, so an entry always finds the tree the entries before it left; its file is
// made by whoever moves its data. When nothing is written, the rules alone say what the
// entries before leave in the way.
//
// Planning never waits and never tells the observer anything: where an entry must wait
// (for earlier entries writing where it goes, for descriptors held by entries under way),
// plan() and the calls that go on after a wait say so, and whoever runs the jobs waits
// (telling what is done meanwhile) and goes on. Planning an entry is:
//
//   EntryPlanner::Wait wait = planner.plan(index, record, facts);
//   while (wait.kind != none) wait = planner.writersDone(...) or descriptorsWaited(...);
//   std::unique_ptr<EntryJob> job = planner.take();
//
// which planEntry() below does. How the planned job then goes to whoever runs it, and its
// outcome to the report, is said in run_scheduler.h.
class EntryPlanner {
 public:
  // What planning asks of whoever runs the jobs; neither call waits.
  class Facts {
   public:
    virtual ~Facts() = default;
    // Whether the entry of table index `index`, done by now (one that an earlier-writers
    // wait waited for, or an earlier one), made its file whole; testing, whether its data
    // came whole (an entry whose data failed leaves no file).
    virtual bool fileCameWhole(std::size_t index) = 0;
    // Sets up the decompressors that deflated entries need (once a run: later calls only
    // answer); whether they could be.
    virtual bool prepareDecoders() = 0;
  };

  // What the entry being planned waits for before planning goes on.
  struct Wait {
    enum class Kind {
      none,            // planned: take() the job
      earlierWriters,  // until no earlier entry still writes the file at `path`, or a file
                       // where a folder on its path goes (a later entry of one file
                       // replaces it, never while it is being written); then writersDone()
                       // with the output key that tells the entry's file apart (outputKey(),
                       // or nothing where entries never overlap)
      descriptors,     // until the entries under way give back the descriptors they hold;
                       // then descriptorsWaited(), with whether any were under way
    };
    Kind kind = Kind::none;
    std::string_view path;  // earlierWriters: the entry's output path
  };

  // Entries go below `folder`, as `writing` and `keepExisting` say (see Extraction), each
  // job asking for `digests`; the file `archive` is never replaced.
  // `entries`: how many entries are planned (a hint for the memory set aside).
  EntryPlanner(const platform::FileIdentity& archive, platform::Directory folder,
               const archive::NameTable& names, Writing writing, bool keepExisting,
               std::size_t entries = 0, DigestsWanted digests = {});

  // Comparing: the table indexes of the entries whose files later entries write (they are
  // not compared with what stands there); the set outlives the planning.
  void compareReplaced(const IndexSet* replacedLater) { replacedLater_ = replacedLater; }

  // Begins planning the entry of table index `index`.
  Wait plan(std::size_t index, const archive::FileRecord& record, Facts& facts);
  // Goes on after an earlier-writers wait, with the entry's output key.
  Wait writersDone(std::string key, Facts& facts);
  // Goes on after a descriptors wait: `freed` says whether entries under way gave some back
  // (false: none were under way, so trying again would meet the same limit).
  Wait descriptorsWaited(bool freed, Facts& facts);
  // The planned entry. An entry whose data no decompressor can inflate comes with
  // `decoderMissing`: its file is made as any other's, and the run ends with it.
  std::unique_ptr<EntryJob> take() { return std::move(job_); }

 private:
  enum class Step { decide, locate };
  // Fills the job from what the rules decided (taking what it holds); false when that
  // leaves nothing to extract.
  bool apply(EntryFate& fate);
  Wait decide(Facts& facts);
  Wait locate(Facts& facts);
  // Fills the job from where its file goes (taking what `place` holds).
  Wait placed(OutputPlace& place, Facts& facts);
  Wait lastCheck(Facts& facts);
  void placeComparison();

  Writing writing_;
  bool keepExisting_;
  DigestsWanted digests_;
  EntryRules rules_;
  OutputTree tree_;
  std::unique_ptr<EntryJob> job_;  // the entry being planned
  WrittenPath output_;             // its output path, where it is written
  Step step_ = Step::decide;       // where it goes on after a wait
  OutputPlace outOfDescriptors_;   // the place found short of descriptors
  const IndexSet* replacedLater_ = nullptr;
  std::optional<CompareFolders> compareFolders_;  // comparing: finds the entries' folders
};

// Plans the entry of table index `index`, waiting where planning asks:
// `awaitWriters(path)` returns the entry's output key, `awaitDescriptors()` whether any
// were given back.
template <typename AwaitWriters, typename AwaitDescriptors>
std::unique_ptr<EntryJob> planEntry(EntryPlanner& planner, std::size_t index,
                                    const archive::FileRecord& record, EntryPlanner::Facts& facts,
                                    AwaitWriters awaitWriters, AwaitDescriptors awaitDescriptors) {
  using Kind = EntryPlanner::Wait::Kind;
  for (EntryPlanner::Wait wait = planner.plan(index, record, facts); wait.kind != Kind::none;) {
    wait = wait.kind == Kind::earlierWriters ? planner.writersDone(awaitWriters(wait.path), facts)
                                             : planner.descriptorsWaited(awaitDescriptors(), facts);
  }
  return planner.take();
}

}  // namespace quarnex::extract
