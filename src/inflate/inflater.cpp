#include "inflate/inflater.h"

#include <zlib.h>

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
    stream_ = z_stream{};  // no input yet; zlib's own memory routines
    initialised_ = inflateInit(&stream_) == Z_OK;
    return initialised_;
  }

  Status feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              const Sink& sink) override {
    // zlib takes non-const input pointers but never writes through them.
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    const auto room = static_cast<uInt>(output.size());
    for (;;) {
      stream_.next_out = output.data();
      stream_.avail_out = room;
      const int result = ::inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = room - stream_.avail_out;
      if (produced > 0 && !sink(output.first(produced))) return Status::stopped;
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
                   (stream_.msg != nullptr ? stream_.msg : "unknown error") + ")";
          return Status::failed;
      }
      if (stream_.avail_out > 0) return Status::needMore;
    }
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

}  // namespace

std::unique_ptr<Inflater> makeZlibInflater() {
  return std::make_unique<ZlibInflater>();
}

}  // namespace quarnex::inflate
