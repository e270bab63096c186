// ISA-L's inflate, about two and a half times as fast as zlib's, behind the same interface.
// The two-byte zlib header is checked here exactly as zlib checks it, so that both decoders
// accept and refuse the same streams; ISA-L then inflates the raw deflate data and verifies
// the Adler-32 trailer that follows it.

#include <isa-l/igzip_lib.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "inflate/inflater.h"

namespace quarnex::inflate {
namespace {

class IsalInflater final : public Inflater {
 public:
  bool start() override {
    isal_inflate_init(&state_);
    // A distance reaching back before the stream's start is refused only after ISA-L has
    // copied from the buffer where it keeps what it last wrote, which the init leaves as it
    // was: cleared, a damaged stream shows nothing of the stream inflated before it.
    std::memset(state_.tmp_out_buffer, 0, sizeof state_.tmp_out_buffer);
    state_.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    headerFill_ = 0;
    return true;
  }

  Status feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              const Sink& sink) override {
    while (headerFill_ < header_.size() && !input.empty()) {
      header_[headerFill_++] = input.front();
      input = input.subspan(1);
      if (headerFill_ == header_.size() && !checkHeader()) return Status::failed;
    }
    state_.next_in = const_cast<std::uint8_t*>(input.data());
    state_.avail_in = static_cast<std::uint32_t>(input.size());
    const auto room = static_cast<std::uint32_t>(output.size());
    for (;;) {
      state_.next_out = output.data();
      state_.avail_out = room;
      const int result = isal_inflate(&state_);
      const std::size_t produced = room - state_.avail_out;
      if (produced > 0 && !sink(output.first(produced))) return Status::stopped;
      if (result != ISAL_DECOMP_OK) return fail(result);
      if (state_.block_state == ISAL_BLOCK_FINISH) return Status::streamEnd;
      if (state_.avail_out > 0) return Status::needMore;
    }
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

  inflate_state state_{};
  std::array<std::uint8_t, 2> header_{};
  std::size_t headerFill_ = 0;
};

}  // namespace

std::unique_ptr<Inflater> makeInflater() {
  return std::make_unique<IsalInflater>();
}
const char* inflaterName() {
  return "isa-l";
}

}  // namespace quarnex::inflate
