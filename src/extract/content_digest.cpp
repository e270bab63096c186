/*
 * Computes the digests asked for while an entry's bytes pass to another sink. Both ways into
 * DigestingSink end in its take(), so the digest sees the bytes in the order the sink gets them.
 * Call result() once, after the last byte, since it finishes the SHA-256.
 */
#include "extract/content_digest.h"

#include "base/scratch_copy.h"
#include "read/crc32.h"

namespace quarnex::extract {

ContentDigest::ContentDigest(DigestsWanted wanted) {
  // A value being present marks the digest as wanted; 0 is the CRC-32 of no bytes.
  if (wanted.crc32) crc32_ = 0;
  if (wanted.sha256) sha256_.emplace();
}

void ContentDigest::take(std::span<const std::uint8_t> bytes) {
  if (crc32_) crc32_ = inflate::crc32(*crc32_, bytes);
  if (sha256_) sha256_->update(bytes);
}

EntryDigests ContentDigest::result() {
  EntryDigests digests;
  digests.crc32 = crc32_;
  if (sha256_ && sha256_->ready()) digests.sha256 = sha256_->finish();
  return digests;
}

std::uint64_t DigestingSink::copy(const archive::ByteSource& source, std::uint64_t offset,
                                  std::uint64_t count, std::span<std::uint8_t> scratch) {
  const std::uint64_t done = base::copyThroughScratch(
      source, offset, count, scratch, [this](const std::uint8_t* bytes, std::size_t size) {
        return take({bytes, size});
      });
  return sink_.failed() ? 0 : done;
}

bool DigestingSink::take(std::span<const std::uint8_t> bytes) {
  digest_.take(bytes);
  return sink_.take(bytes);
}

}  // namespace quarnex::extract
