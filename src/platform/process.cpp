#include <algorithm>
#include <atomic>

#include "platform/process.h"

namespace quarnex::platform {
namespace {

// What writeOnForcedEnd() set: the length is published after the bytes, and taken back to 0
// before they change, so a signal handler never reads a half-made text.
struct ForcedEndBytes {
  char bytes[96];
  std::atomic<std::size_t> length{0};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read from a signal handler");
ForcedEndBytes forcedEnd;

}  // namespace

void writeOnForcedEnd(std::string_view bytes) {
  forcedEnd.length.store(0);
  const std::size_t length = std::min(bytes.size(), sizeof forcedEnd.bytes);
  std::copy_n(bytes.data(), length, forcedEnd.bytes);
  forcedEnd.length.store(length);
}

std::string_view forcedEndBytes() {
  return {forcedEnd.bytes, forcedEnd.length.load()};
}

}  // namespace quarnex::platform
