// ISA-L's inflate, about two and a half times as fast as zlib's, behind the same interface.
// The two-byte zlib header is checked here exactly as zlib checks it, so that both decoders
// accept and refuse the same streams; ISA-L then inflates the raw deflate data and verifies
// the Adler-32 trailer that follows it.

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/machine.h"
#include "read/inflater.h"
#include "read/page_aligned.h"

namespace quarnex::inflate {
namespace {

class IsalInflater final : public Inflater {
 public:
  bool start() override {
    if (state_ == nullptr && !takeState()) return false;
    clearWhatTheLastStreamLeft();  // before the init forgets what the stream still held
    isal_inflate_init(state_);
    state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    headerFill_ = 0;
    made_ = 0;
    return true;
  }

  Step inflateSome(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) override {
    std::size_t taken = 0;
    while (headerFill_ < header_.size() && taken < input.size()) {
      header_[headerFill_++] = input[taken++];
      if (headerFill_ == header_.size() && !checkHeader()) return {Status::failed, taken, 0};
    }
    // ISA-L's counts are 32-bit: larger spans are taken in parts, by the caller's next call.
    const auto inputSize =
        static_cast<std::uint32_t>(std::min<std::size_t>(input.size() - taken, UINT32_MAX));
    const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(output.size(), UINT32_MAX));
    state_->next_in = const_cast<std::uint8_t*>(input.data() + taken);
    state_->avail_in = inputSize;
    state_->next_out = output.data();
    state_->avail_out = room;
    const int result = isal_inflate(state_);
    taken += inputSize - state_->avail_in;
    const std::size_t made = room - state_->avail_out;
    made_ += made;
    if (result != ISAL_DECOMP_OK) return {fail(result), taken, made};
    if (state_->block_state == ISAL_BLOCK_FINISH) return {Status::streamEnd, taken, made};
    return {state_->avail_out == 0 ? Status::outputFull : Status::needMore, taken, made};
  }

 private:
  // RFC 1950: CMF (method 8, a window of at most 32 KiB) and FLG (a check that makes the
  // pair a multiple of 31, and the preset-dictionary bit), in the order zlib tests them.
  bool checkHeader() {
    const unsigned cmf = header_[0];
    const unsigned flg = header_[1];
    if ((cmf * 256 + flg) % 31 != 0) {
      error_ = "damaged zlib data (incorrect header check)";
    } else if ((cmf & 0x0F) != 8) {
      error_ = "damaged zlib data (unknown compression method)";
    } else if ((cmf >> 4) + 8 > 15) {
      error_ = "damaged zlib data (invalid window size)";
    } else if ((flg & 0x20) != 0) {
      error_ = "zlib stream needs a preset dictionary";
    }
    return error_.empty();
  }

  Status fail(int result) {
    error_ = result == ISAL_INCORRECT_CHECKSUM ? "damaged zlib data (incorrect data check)"
             : result == ISAL_INVALID_LOOKBACK ? "damaged zlib data (invalid distance too far back)"
                                               : "damaged zlib data (invalid deflate data)";
    return Status::failed;
  }

  // The state is the machine's memory (platform/machine.h), taken by the first start as zlib
  // takes its own. ISA-L copies between its buffer and the caller's (page-aligned) output:
  // the state is placed with its buffer half a page from a page boundary (page_aligned.h).
  bool takeState() {
    static_assert(alignof(inflate_state) <= alignof(std::max_align_t));
    memory_ =
        platform::MachineMemory(platform::Memory::decoderState, sizeof(inflate_state) + read::PAGE);
    if (!memory_) return false;
    const std::size_t shift = read::halfPagePlacement(
        memory_.data(), offsetof(inflate_state, tmp_out_buffer), alignof(inflate_state));
    state_ = std::construct_at(reinterpret_cast<inflate_state*>(memory_.data() + shift));
    return true;
  }

  // ISA-L decodes into a buffer of its state before it copies out, and keeps it across
  // streams: isal_inflate_init() leaves it as it was. A distance reaching back before the
  // stream's start is refused only after a few bytes of that buffer ahead of the stream's
  // own data were handed out, so a damaged stream would show bytes of the stream inflated
  // before it. They are cleared; only as far as that stream could have written: it writes
  // from the buffer's start, never further than the bytes it made (handed out or still
  // held) and a look-ahead's overrun, and every stream before it was cleared the same way.
  void clearWhatTheLastStreamLeft() {
    const std::uint64_t held =
        static_cast<std::uint64_t>(std::max(0, state_->tmp_out_valid - state_->tmp_out_processed));
    const std::uint64_t reach = made_ + held + ISAL_LOOK_AHEAD;
    std::memset(
        state_->tmp_out_buffer, 0,
        static_cast<std::size_t>(std::min<std::uint64_t>(reach, sizeof state_->tmp_out_buffer)));
  }

  platform::MachineMemory memory_;
  inflate_state* state_ = nullptr;  // in memory_, once the first start took it
  std::array<std::uint8_t, 2> header_{};
  std::size_t headerFill_ = 0;
  // The bytes the current stream made, counted here: ISA-L's own count is 32-bit.
  std::uint64_t made_ = 0;
};

}  // namespace

std::unique_ptr<Inflater> makeInflater() {
  return std::make_unique<IsalInflater>();
}
const char* inflaterName() {
  return "isa-l";
}

}  // namespace quarnex::inflate
