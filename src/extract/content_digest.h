#pragma once

// The digests an entry's content is asked for (CRC-32, SHA-256), taken as its bytes pass
// on their way into a file, or into nothing when testing.

#include <cstdint>
#include <optional>
#include <span>

#include "extract/extraction.h"
#include "extract/read_path.h"
#include "platform/sha256.h"
#include "quarnex/quarnex.h"

namespace quarnex::extract {

class ContentDigest {
 public:
  explicit ContentDigest(DigestsWanted wanted);
  void take(std::span<const std::uint8_t> bytes);
  // What the bytes taken hash to; SHA-256 only where the system could compute it.
  EntryDigests result();

 private:
  std::optional<std::uint32_t> crc32_;
  std::optional<platform::Sha256> sha256_;
};

// Passes an entry's bytes on to `sink`, digesting them on the way. Stored bytes go through
// the caller's memory, where the sink would copy them inside the kernel unseen.
class DigestingSink final : public DataSink {
 public:
  DigestingSink(DataSink& sink, ContentDigest& digest) : sink_(sink), digest_(digest) {}

  std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset, std::uint64_t count,
                     std::span<std::uint8_t> scratch) override;
  bool take(std::span<const std::uint8_t> bytes) override;
  bool failed() const override { return sink_.failed(); }

 private:
  DataSink& sink_;
  ContentDigest& digest_;
};

}  // namespace quarnex::extract
