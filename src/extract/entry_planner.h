#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/name_block.h"
#include "archive/records.h"
#include "extract/entry_job.h"
#include "extract/entry_rules.h"
#include "extract/extraction.h"
#include "extract/inflater.h"
#include "extract/output_tree.h"
#include "platform/filesystem.h"

namespace quarnex::extract {

// Plans, entry by entry in table order, what becomes of each, as EntryRules decide it:
// skipped (and why), failed, kept, or extracted into a file in a folder found (and made)
// here, with a decompressor ready when its data is deflated. Folders are made in table
// order, after every earlier entry whose file could stand on the way, so an entry always
// finds the tree the entries before it left; its file is made by whoever moves its data.
// When nothing is written, the rules alone say what the entries before leave in the way.
class EntryPlanner {
 public:
  // What planning needs from whoever runs the jobs.
  class Runner {
   public:
    virtual ~Runner() = default;
    // Returns once no earlier entry is still writing the file at `path` (a later entry of the
    // same file replaces it, and never while it is being written) or a file where a folder
    // on its path goes (a folder is walked or made only once an earlier entry's file would
    // already stand there). Returns the output key (outputKey()) under which the entry's
    // file is told apart from others, or nothing where entries never overlap.
    virtual std::string awaitEarlierWriters(std::string_view path) = 0;
    // Whether the entry of table index `index`, done by now (one that awaitEarlierWriters()
    // waited for, or an earlier one), made its file whole; testing, whether its data came
    // whole (an entry whose data failed leaves no file).
    virtual bool fileCameWhole(std::size_t index) = 0;
    // Whether the decompressors that deflated entries need can be set up.
    virtual bool decoderReady() = 0;
    // Waits until the entries under way have given back the descriptors they hold; false
    // when none were under way, so that trying again would meet the same limit.
    virtual bool descriptorsFreed() = 0;
  };

  // Entries go below `folder`, as `writing` and `keepExisting` say (see Extraction); the
  // file `archive` is never replaced.
  EntryPlanner(const platform::FileIdentity& archive, platform::Directory folder,
               const archive::NameTable& names, Writing writing, bool keepExisting);

  std::unique_ptr<EntryJob> plan(std::size_t index, const archive::FileRecord& record,
                                 Runner& runner);

 private:
  // Where the entry's file goes on disk, folders made on the way.
  void planOnDisk(EntryJob& job, std::size_t dirLength, Runner& runner);

  const archive::NameTable& names_;
  Writing writing_;
  bool keepExisting_;
  EntryRules rules_;
  OutputTree tree_;
};

}  // namespace quarnex::extract
