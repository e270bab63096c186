#include "read/entry_reader.h"

#include <utility>

namespace quarnex::read {

std::unique_ptr<ReadKit> ReadKits::take(bool inflating) {
  std::unique_ptr<ReadKit> kit;
  {
    platform::MutexLock lock(mutex_);
    if (!idle_.empty()) {
      kit = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!kit) kit = std::make_unique<ReadKit>();
  if (inflating) {
    if (!kit->inflater) kit->inflater = inflate::makeInflater();
    if (!kit->inflater->init()) kit.reset();
  }
  return kit;
}

void ReadKits::giveBack(std::unique_ptr<ReadKit> kit) noexcept {
  if (!kit) return;
  platform::MutexLock lock(mutex_);
  // Kept only while there is room: a kit not kept is freed, which is all it costs.
  if (idle_.size() < idle_.capacity()) idle_.push_back(std::move(kit));
}

EntryReader::EntryReader(const archive::ByteSource& source, const archive::FileRecord& place,
                         ReadKits& kits)
    : kits_(kits),
      kit_(kits.take(place.isDeflated())),
      windowed_(source, kit_ ? kit_->window : noWindow_),
      data_(windowed_, place.dataOffset, place.storedSize,
            place.isDeflated() && kit_ ? kit_->inflater.get() : nullptr) {
  // Before any data: the only failure that comes before the entry's own bytes.
  if (!kit_) error_ = "the decompressor cannot be set up";
}

// The declared size is only a hint from the archive: it is believed no further than what
// the stored bytes the archive holds can inflate to (deflate makes at most 1032 bytes of
// one) and than `most`, and the memory is claimed only, not touched, until bytes come to
// fill it. So an entry of the size it declares is read into memory set aside once: growing
// by doubling from a smaller guess moved a 1.5 GiB entry three times and claimed 2 GiB. A
// 32-bit process, whose address space would not hold many such claims, believes no more
// than 256 MiB.
std::size_t firstGuess(const archive::FileRecord& record, std::uint64_t archiveSize,
                       std::uint64_t most) {
  static constexpr std::uint64_t MOST_GUESSED =
      sizeof(void*) >= 8 ? UINT64_MAX : std::uint64_t{256} << 20;
  const std::uint64_t declared =
      record.declaredSize > 0 ? static_cast<std::uint64_t>(record.declaredSize) : 0;
  const std::uint64_t present =
      storedBytesPresent(record.dataOffset, record.storedSize, archiveSize);
  const std::uint64_t guess = record.isDeflated() ? std::min(declared, present * 1032) : present;
  return static_cast<std::size_t>(std::min({guess, most, MOST_GUESSED}));
}

std::size_t roomBeforeLimit(std::size_t filled, std::uint64_t most, std::size_t piece) {
  const std::uint64_t left = filled <= most ? most - filled : 0;
  return left < piece ? static_cast<std::size_t>(left) + 1 : piece;
}

std::string pastTheLimit(std::uint64_t most) {
  return "its bytes pass the limit of " + std::to_string(most) + " bytes";
}

}  // namespace quarnex::read
