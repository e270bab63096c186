#include "read/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/machine.h"

namespace quarnex::inflate {
namespace {

class ZlibInflater final : public Inflater {
 public:
  ZlibInflater() = default;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() override {
    if (initialised_) inflateEnd(&stream_);
  }

  // The first call sets zlib up; later ones make it ready for a new stream with the memory
  // it already has.
  bool start() override {
    if (initialised_) return inflateReset(&stream_) == Z_OK;
    stream_ = z_stream{};  // no input yet; memory from the machine (platform/machine.h)
    stream_.zalloc = platform::allocateForZlib;
    stream_.zfree = platform::releaseForZlib;
    stream_.opaque = &platform::machine();
    initialised_ = inflateInit(&stream_) == Z_OK;
    return initialised_;
  }

  Step inflateSome(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) override {
    // zlib takes non-const input pointers but never writes through them. Its counts are
    // 32-bit: larger spans are taken in parts, by the caller's next call.
    const auto inputSize = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT32_MAX));
    const auto room = static_cast<uInt>(std::min<std::size_t>(output.size(), UINT32_MAX));
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = inputSize;
    stream_.next_out = output.data();
    stream_.avail_out = room;
    const int result = ::inflate(&stream_, Z_NO_FLUSH);
    const Step step{Status::needMore, inputSize - stream_.avail_in, room - stream_.avail_out};
    switch (result) {
      case Z_STREAM_END:
        return {Status::streamEnd, step.taken, step.made};
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: the input or the room ran out
        return {stream_.avail_out == 0 ? Status::outputFull : Status::needMore, step.taken,
                step.made};
      case Z_NEED_DICT:
        error_ = "zlib stream needs a preset dictionary";
        break;
      case Z_MEM_ERROR:
        error_ = "out of memory while inflating";
        break;
      default:
        error_ = std::string("damaged zlib data (") +
                 (stream_.msg != nullptr ? stream_.msg : "unknown error") + ")";
        break;
    }
    return {Status::failed, step.taken, step.made};
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

}  // namespace

Inflater::Status Inflater::feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                const Sink& sink) {
  for (;;) {
    const Step step = inflateSome(input, output);
    input = input.subspan(step.taken);
    if (step.status == Status::failed) return step.status;  // its bytes are not the stream's
    if (step.made > 0 && !sink(output.first(step.made))) return Status::stopped;
    if (step.status != Status::outputFull) return step.status;
  }
}

std::unique_ptr<Inflater> makeZlibInflater() {
  return std::make_unique<ZlibInflater>();
}

}  // namespace quarnex::inflate
