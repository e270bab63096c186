#include <algorithm>
#include <atomic>

#include "driver/platform/process.h"

namespace quarnex::driver::platform {
namespace {

// What setTerminalRestore() set: the length is published after the bytes, and taken back to 0
// before they change, so a signal handler never reads a half-made text.
struct RestoreBytes {
  char bytes[96];
  std::atomic<std::size_t> length{0};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read from a signal handler");
RestoreBytes restore;
std::atomic<bool> givenBack{false};

}  // namespace

void setTerminalRestore(std::string_view bytes) {
  restore.length.store(0);
  const std::size_t length = std::min(bytes.size(), sizeof restore.bytes);
  std::copy_n(bytes.data(), length, restore.bytes);
  restore.length.store(length);
}

std::string_view terminalRestoreBytes() {
  return {restore.bytes, restore.length.load()};
}

void noteTerminalGivenBack() {
  givenBack.store(true);
}

bool terminalGivenBack() {
  return givenBack.exchange(false);
}

}  // namespace quarnex::driver::platform
