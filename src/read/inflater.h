#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quarnex::inflate {

// Inflates one zlib stream (RFC 1950: a two-byte header, deflate data, an Adler-32 trailer)
// fed to it in pieces, handing out what it produces through a caller's output buffer.
// zlib is always built; a faster decoder may stand in for it (chosen when the program is
// built), with the same output for every valid stream and the same verdicts on damage.
class Inflater {
 public:
  enum class Status {
    needMore,    // all input taken, the stream goes on
    streamEnd,   // the stream ended and its checksum matched; further input is not needed
    failed,      // damaged data or a wrong checksum; error() says which
    stopped,     // the sink asked to stop; the stream cannot be continued
    outputFull,  // inflateSome(): the output is full; call again with more room
  };
  // Takes each filled part of the output; returns false to stop inflating at once.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;

  virtual ~Inflater() = default;

  // Sets up the decompressor for a new stream (again and again, one stream after another);
  // false when it cannot be. Nothing of the previous stream survives it: not its state, not
  // its verdict, whether it ended, failed, was cut short or was stopped by the sink.
  bool init() {
    error_.clear();
    return start();
  }
  // Inflates `input` whole, filling `output` again and again and handing each filled part
  // to `sink`, until a call leaves room in the buffer or the sink says stop. Never
  // outputFull. What a failing step made is not handed on.
  Status feed(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
              const Sink& sink);

  // What one inflateSome() did: how many input bytes it took and output bytes it made.
  struct Step {
    Status status;
    std::size_t taken;
    std::size_t made;
  };
  // Inflates from `input` into `output` until the input is all taken (needMore), the
  // output is full (outputFull: the untaken input is to be offered again, or, when all was
  // taken, nothing, since the decoder may still hold output), the stream ends or fails.
  // The bytes made are the stream's unless the call failed: then they may hold what the
  // decoder wrote before it saw the fault (ISA-L copies a match that reaches back before
  // the stream's start, then refuses it), and callers drop them, as feed() does. So a
  // caller can inflate straight into its own memory, however large or small.
  virtual Step inflateSome(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) = 0;
  const std::string& error() const { return error_; }

 protected:
  // The decoder's own part of init().
  virtual bool start() = 0;
  std::string error_;
};

std::unique_ptr<Inflater> makeZlibInflater();
// The decoder this build uses for deflated entries.
std::unique_ptr<Inflater> makeInflater();
// The name of that decoder, for messages and tests: "zlib" or "isa-l".
const char* inflaterName();

}  // namespace quarnex::inflate
