/*
 * Inflates a zlib stream piece by piece, keeping zlib's state out of the header. init() must
 * succeed before feed(), which takes one piece of input and passes the output to the sink in
 * chunks; the stream's position carries over from one call to the next.
 */
#include "extract/inflater.h"

#include <zlib.h>

namespace quarnex::extract {

struct Inflater::State {
  z_stream stream{};
  bool initialised = false;
};

Inflater::Inflater() : state_(std::make_unique<State>()) {}

Inflater::~Inflater() {
  // Only a stream that inflateInit() accepted has anything for inflateEnd() to release.
  if (state_->initialised) inflateEnd(&state_->stream);
}

bool Inflater::init() {
  state_->stream = z_stream{};  // no input yet; zlib's own memory routines
  state_->initialised = inflateInit(&state_->stream) == Z_OK;
  return state_->initialised;
}

Inflater::Status Inflater::feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                const Sink& sink) {
  z_stream& stream = state_->stream;
  // zlib takes non-const input pointers but never writes through them.
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  const auto room = static_cast<uInt>(output.size());
  // Each round refills the same buffer, so the sink must be done with the bytes when it returns.
  // With room for 4096, 10000 bytes arrive as 4096, 4096 and 1808.
  for (;;) {
    stream.next_out = output.data();
    stream.avail_out = room;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = room - stream.avail_out;
    // Handed over before the result is looked at, so bytes inflated ahead of damage still reach
    // the sink.
    if (produced > 0) sink(output.first(produced));
    switch (result) {
      case Z_STREAM_END:
        return Status::streamEnd;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: all input is taken
        break;
      case Z_NEED_DICT:
        error_ = "zlib stream needs a preset dictionary";
        return Status::failed;
      case Z_MEM_ERROR:
        error_ = "out of memory while inflating";
        return Status::failed;
      default:
        error_ = std::string("damaged zlib data (") +
                 (stream.msg != nullptr ? stream.msg : "unknown error") + ")";
        return Status::failed;
    }
    // A full buffer may mean that zlib holds more output, so only spare room ends the loop. If the
    // output just filled it, the next round produces nothing and ends here.
    if (stream.avail_out > 0) return Status::needMore;
  }
}

}  // namespace quarnex::extract
