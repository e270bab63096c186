// The build's decoder against zlib: the same bytes out of every valid stream, however the
// input and output are cut into pieces, and the same verdict on damaged ones.

#include "read/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "support/archive_writer.h"

namespace quarnex::inflate {
namespace {

using testing::Bytes;

// Equality compares status, output and error text together, so one comparison of two outcomes
// covers all three.
struct Outcome {
  inflate::Inflater::Status status = inflate::Inflater::Status::needMore;
  Bytes output;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// Feeds the stream piece by piece and gathers what the sink is handed. It calls init() itself, so
// a decoder that has already been used can be passed in. An empty stream is never fed and stays at
// needMore.
Outcome inflateAll(inflate::Inflater& inflater, const Bytes& stream, std::size_t inputPiece,
                   std::size_t outputRoom) {
  Outcome outcome;
  EXPECT_TRUE(inflater.init());
  Bytes room(outputRoom);
  // The first status other than needMore ends the loop, so pieces after the stream's end or after
  // a fault are not fed. A stream that is cut short runs out of input here and is reported as
  // needMore.
  for (std::size_t at = 0;
       at < stream.size() && outcome.status == inflate::Inflater::Status::needMore;
       at += inputPiece) {
    const std::size_t piece = std::min(inputPiece, stream.size() - at);
    // `room` is reused for each batch of output, so the sink must copy the bytes before it
    // returns; returning true asks for more.
    outcome.status = inflater.feed(std::span<const std::uint8_t>(stream.data() + at, piece), room,
                                   [&](std::span<const std::uint8_t> produced) {
                                     outcome.output.insert(outcome.output.end(), produced.begin(),
                                                           produced.end());
                                     return true;
                                   });
  }
  outcome.error = inflater.error();
  return outcome;
}

// Every byte the decoder makes, a failing call's too, which callers drop: what it wrote
// before it saw the fault.
Outcome inflateRaw(inflate::Inflater& inflater, const Bytes& stream, std::size_t outputRoom) {
  Outcome outcome;
  EXPECT_TRUE(inflater.init());
  Bytes room(outputRoom);
  std::span<const std::uint8_t> input(stream);
  // The whole stream is offered at once, so outputFull is the one status that calls for another
  // round; needMore ends it too, as no input is left to give. The bytes made are appended before
  // the status is looked at, which keeps those of a failing call.
  do {
    const inflate::Inflater::Step step = inflater.inflateSome(input, room);
    input = input.subspan(step.taken);
    outcome.output.insert(outcome.output.end(), room.begin(),
                          room.begin() + static_cast<std::ptrdiff_t>(step.made));
    outcome.status = step.status;
  } while (outcome.status == inflate::Inflater::Status::outputFull);
  outcome.error = inflater.error();
  return outcome;
}

// The reference side of the comparisons: a new zlib decoder for each call, so no state passes
// between streams.
Outcome withZlib(const Bytes& stream, std::size_t inputPiece, std::size_t outputRoom) {
  const auto zlib = inflate::makeZlibInflater();
  return inflateAll(*zlib, stream, inputPiece, outputRoom);
}

Outcome withBuildDecoder(const Bytes& stream, std::size_t inputPiece, std::size_t outputRoom) {
  const auto decoder = inflate::makeInflater();
  return inflateAll(*decoder, stream, inputPiece, outputRoom);
}

// `dictionary`, where given, stands in the window before the content.
Bytes deflateWith(const Bytes& content, int level, int windowBits, int strategy,
                  const Bytes& dictionary = {}) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())),
              Z_OK);
  }
  // The single deflate() call below must finish the stream, so the buffer is sized for the worst
  // case. With less room it would return Z_OK instead of Z_STREAM_END.
  Bytes out(deflateBound(&z, static_cast<uLong>(content.size())) + 16);
  // zlib declares next_in without const by default, but deflate() only reads from it.
  z.next_in = const_cast<Bytef*>(content.data());
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The order matters, as tests pick by index: 0 is empty, 1 a single byte, 2 one long run, 3
// repetitive text, 4 noise mixed with that text. The run of 70,000 is longer than deflate's
// largest window of 32,768 bytes.
std::vector<Bytes> contents() {
  std::vector<Bytes> all{Bytes{}, Bytes{'x'}, Bytes(70'000, 'a')};
  Bytes text;
  for (int i = 0; i < 20'000; ++i) {
    const std::string word = "entry " + std::to_string(i % 997) + (i % 7 == 0 ? "\n" : " ");
    text.insert(text.end(), word.begin(), word.end());
  }
  all.push_back(text);
  Bytes noise(300'000);
  // A fixed seed makes the same bytes on every run. The unsigned arithmetic wraps at 32 bits, and
  // the top byte is taken because the low bits of such a generator repeat after short periods.
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    state = state * 1664525U + 1013904223U;
    // Blocks of 5,000 bytes alternate: 0 to 4,999 are noise, 5,000 to 9,999 text, and so on, so
    // one stream has parts that hardly compress beside parts that compress well.
    noise[i] = (i / 5000) % 2 == 0 ? static_cast<std::uint8_t>(state >> 24) : text[i % text.size()];
  }
  all.push_back(noise);
  return all;
}

// False where makeInflater()'s decoder is zlib itself, since a comparison would then prove
// nothing.
bool comparing() {
  return std::string(inflate::inflaterName()) != "zlib";
}

TEST(InflaterTest, EveryValidStreamInflatesToItsContent) {
  // Together with the levels these reach each kind of deflate block: level 0 stores, Z_FIXED uses
  // the fixed codes, and the others can choose dynamic ones. Five contents, four levels, five
  // strategies and three window sizes make 300 streams.
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Bytes& content : contents()) {
    for (const int level : {0, 1, 6, 9}) {
      for (const int strategy : strategies) {
        for (const int windowBits : {9, 12, 15}) {
          Bytes stream = deflateWith(content, level, windowBits, strategy);
          stream.insert(stream.end(), {0xDE, 0xAD});  // bytes after the stream are ignored
          for (const auto& [piece, room] : {std::pair<std::size_t, std::size_t>{1, 1},
                                            {7, 4096},
                                            {4096, 4096},
                                            {stream.size(), 256 << 10}}) {
            if (content.size() > 1000 && piece == 1) continue;  // byte by byte only when small
            const Outcome outcome = withBuildDecoder(stream, piece, room);
            ASSERT_EQ(outcome.status, inflate::Inflater::Status::streamEnd)
                << content.size() << " " << level << " " << strategy << " " << windowBits;
            ASSERT_EQ(outcome.output, content);
          }
        }
      }
    }
  }
}

TEST(InflaterTest, DamagedStreamsGetTheSameVerdictAsFromZlib) {
  if (!comparing()) GTEST_SKIP() << "this build inflates with zlib itself";
  const Bytes content = contents()[4];
  const Bytes good = deflateWith(content, 6, 15, Z_DEFAULT_STRATEGY);
  std::uint32_t state = 7;
  for (int trial = 0; trial < 600; ++trial) {
    Bytes stream = good;
    state = state * 1664525U + 1013904223U;
    // The first 40 trials damage bytes 0 to 39 in turn, where the header and the start of the
    // first block lie; later ones hit pseudo-random places. One bit is flipped each time: trial 9
    // flips bit 1 of byte 9.
    const std::size_t at =
        trial < 40 ? static_cast<std::size_t>(trial) % stream.size() : state % stream.size();
    stream[at] ^= static_cast<std::uint8_t>(1U << (trial % 8));
    const Outcome zlib = withZlib(stream, 4096, 4096);
    const Outcome ours = withBuildDecoder(stream, 4096, 4096);
    // Only the status has to agree; the error texts are printed to help with a failure. Output is
    // compared below only for streams that end properly, because how much comes out before a fault
    // may differ between decoders.
    ASSERT_EQ(ours.status, zlib.status)
        << "byte " << at << ": " << zlib.error << " / " << ours.error;
    if (zlib.status == inflate::Inflater::Status::streamEnd) {
      EXPECT_EQ(ours.output, zlib.output);
    }
  }
}

TEST(InflaterTest, ASinkThatSaysStopEndsInflatingAtOnce) {
  // 64 MiB of zeros in one feed: a decoder that went on would call the sink 256 times.
  const Bytes stream = testing::zlibZeros(64);
  for (const auto& decoder : {inflate::makeZlibInflater(), inflate::makeInflater()}) {
    ASSERT_TRUE(decoder->init());
    Bytes room(256 << 10);
    int calls = 0;
    // `stopped` is a status of its own, so a caller can tell its own refusal from damaged data.
    const inflate::Inflater::Status status =
        decoder->feed(stream, room, [&](std::span<const std::uint8_t>) {
          ++calls;
          return false;
        });
    EXPECT_EQ(status, inflate::Inflater::Status::stopped) << inflate::inflaterName();
    EXPECT_EQ(calls, 1);
  }
}

// One decoder serves entry after entry: whatever the last stream did, the next one inflates
// as it would on a fresh decoder.
TEST(InflaterTest, NothingOfOneStreamIsCarriedToTheNext) {
  const Bytes content = contents()[3];
  // Each damaged copy below leaves the decoder in a different state: refused at the header, in the
  // middle of the data, after all data with only the checksum wrong, or still waiting for input.
  const Bytes good = deflateWith(content, 6, 15, Z_DEFAULT_STRATEGY);
  Bytes badHeader = good;
  badHeader[0] = 0x79;
  Bytes damagedData = good;
  damagedData[good.size() / 2] ^= 0xFF;
  Bytes badChecksum = good;
  // A zlib stream ends with the Adler-32 of its content, so changing the last byte leaves the
  // compressed data intact.
  badChecksum[good.size() - 1] ^= 0x01;
  const Bytes cutShort(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  struct Before {
    const char* what;
    Bytes stream;
    bool sinkStops;
  };
  const Before befores[] = {{"bad header", badHeader, false},
                            {"damaged data", damagedData, false},
                            {"bad checksum", badChecksum, false},
                            {"cut short", cutShort, false},
                            {"stopped by its sink", good, true}};
  for (const auto& make : {inflate::makeZlibInflater, inflate::makeInflater}) {
    for (const Before& before : befores) {
      const auto decoder = make();
      ASSERT_TRUE(decoder->init());
      Bytes room(4096);
      // The status is dropped on purpose: what counts is the state this leaves behind.
      // inflateAll() then calls init() on the same decoder, and that has to clear it, the error
      // text included.
      decoder->feed(before.stream, room,
                    [&](std::span<const std::uint8_t>) { return !before.sinkStops; });
      const Outcome next = inflateAll(*decoder, good, 4096, 4096);
      EXPECT_EQ(next.status, inflate::Inflater::Status::streamEnd)
          << before.what << ": " << next.error;
      EXPECT_EQ(next.output, content) << before.what;
      EXPECT_EQ(next.error, "") << before.what;
    }
  }
}

// A stream that reaches back before its start fails, and what the decoder made of it until
// then, the failing call's bytes included, does not depend on what it inflated before it
// (a damaged entry's file shows nothing of
// another entry's data).
TEST(InflaterTest, AStreamReachingBackBeforeItsStartShowsNothingOfTheLast) {
  const Bytes text = contents()[3];
  const Bytes dictionary(text.begin(), text.begin() + 20'000);
  const Bytes stream =
      testing::zlibReachingBack(dictionary, Bytes(text.begin() + 30'000, text.begin() + 50'000));
  const std::pair<const char*, std::unique_ptr<inflate::Inflater> (*)()> decoders[] = {
      {"zlib", inflate::makeZlibInflater}, {inflate::inflaterName(), inflate::makeInflater}};
  for (const auto& [name, make] : decoders) {
    // The fresh decoder's outcome is the yardstick for the used ones below. The error is pinned as
    // well, so that a stream failing for some other reason cannot pass.
    const Outcome fresh = inflateRaw(*make(), stream, 256 << 10);
    EXPECT_EQ(fresh.error, "damaged zlib data (invalid distance too far back)") << name;
    // Streams longer than the decoder's window, and short ones, which leave a little more
    // than they make.
    for (const Bytes& before :
         {Bytes(70'000, 'a'), contents()[4], Bytes(3, 'b'), Bytes(9, 'c'), Bytes(20, 'd')}) {
      const auto decoder = make();
      inflateAll(*decoder, deflateWith(before, 6, 15, Z_DEFAULT_STRATEGY), 128 << 10, 256 << 10);
      const Outcome next = inflateRaw(*decoder, stream, 256 << 10);
      EXPECT_EQ(next.error, fresh.error) << name;
      // Serves the failure message only: the distance to the first difference is the length of the
      // common start. Giving both ends stops the search at the shorter output.
      const auto differs = std::mismatch(next.output.begin(), next.output.end(),
                                         fresh.output.begin(), fresh.output.end());
      EXPECT_TRUE(next.output == fresh.output)
          << name << " after " << before.size() << " bytes: " << next.output.size()
          << " bytes out, " << fresh.output.size() << " from a fresh decoder, the first "
          << differs.first - next.output.begin() << " the same";
    }
  }
}

TEST(InflaterTest, BadHeadersAreRefusedWithZlibsWords) {
  struct Case {
    Bytes stream;
    const char* error;
  };
  // The first two bytes, read as a big-endian number, must be a multiple of 31. 0x789D is 30877,
  // one too many. 0x7918 is 31 * 1000 and passes, but its low four bits give method 9 instead of
  // 8. 0x881C passes too, but asks for a window of 16 bits where 15 is the most. 0x78BB passes
  // with the dictionary flag 0x20 set, and the next four bytes are the dictionary's id.
  const Case cases[] = {
      {{0x78, 0x9D, 0x03, 0x00}, "damaged zlib data (incorrect header check)"},
      {{0x79, 0x18, 0x03, 0x00}, "damaged zlib data (unknown compression method)"},
      {{0x88, 0x1C, 0x03, 0x00}, "damaged zlib data (invalid window size)"},
      {{0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, "zlib stream needs a preset dictionary"},
  };
  for (const Case& c : cases) {
    const Outcome zlib = withZlib(c.stream, 4096, 4096);
    EXPECT_EQ(zlib.status, inflate::Inflater::Status::failed);
    EXPECT_EQ(zlib.error, c.error);
    // Compares whole outcomes, so the build's decoder must match zlib in wording and in making no
    // other output, not just in failing.
    EXPECT_EQ(withBuildDecoder(c.stream, 4096, 4096), zlib);
  }
}

}  // namespace
}  // namespace quarnex::inflate
