/*
 * Passes each outcome to the console report first, then writes it as an entry of the JSON
 * document. started() must come before the three calls that carry no index, since they use the one
 * it stored. Digests and a comparison are held until finishedWith() takes them.
 */
#include "driver/json_observer.h"

#include "base/messages.h"

namespace quarnex::driver {

void JsonTest::skipped(std::size_t index, const std::optional<std::string>& path,
                       const std::string& reason) {
  report_.skipped(index, path, reason);
  json_.entry(index, entryAt(index), {Entry::Outcome::skipped, reason, 0, std::nullopt});
}

void JsonTest::kept(std::size_t index, const std::string& path) {
  report_.kept(index, path);
  json_.entry(index, entryAt(index), {Entry::Outcome::kept, KEPT_REASON, 0, std::nullopt});
}

void JsonTest::finishedWith(EntryFault fault, const std::optional<std::string>& failure,
                            std::uint64_t bytes) {
  report_.finishedWith(fault, failure, bytes);
  // A failure drops the digests and the comparison, so the document shows null for them.
  json_.entry(index_, entryAt(index_),
              {failure ? Entry::Outcome::failed : Entry::Outcome::written, failure, bytes,
               !failure.has_value(), failure ? EntryDigests{} : digests_,
               failure ? std::nullopt : comparison_});
  // Cleared so that the next entry cannot show this one's values.
  digests_ = {};
  comparison_.reset();
}

void JsonTest::notCreated(const std::string& reason) {
  report_.notCreated(reason);
  // Whole stays unset, so the entry counts as neither whole nor damaged.
  json_.entry(index_, entryAt(index_), {Entry::Outcome::failed, reason, 0, std::nullopt});
}

void JsonTest::decoderUnavailable() {
  report_.decoderUnavailable();
  // False, unlike in notCreated(): this entry adds to the damaged total.
  json_.entry(index_, entryAt(index_),
              {Entry::Outcome::failed, std::string(NO_DECODER_WORDS), 0, false});
}

}  // namespace quarnex::driver
