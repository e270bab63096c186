#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quarnex::extract {

// Inflates one zlib stream (RFC 1950: header, deflate data, Adler-32 trailer) fed to it in
// pieces, handing out what it produces through a fixed output buffer.
class Inflater {
 public:
  enum class Status {
    needMore,   // all input taken, the stream goes on
    streamEnd,  // the stream ended and its checksum matched; further input is not needed
    failed,     // damaged data or a wrong checksum; error() says which
  };
  using Sink = std::function<void(std::span<const std::uint8_t>)>;

  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Sets up the decompressor; false when it cannot be.
  bool init();
  // Inflates `input` whole, filling `output` again and again and handing each filled part
  // to `sink`, until a call leaves room in the buffer.
  Status feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              const Sink& sink);
  const std::string& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace quarnex::extract
