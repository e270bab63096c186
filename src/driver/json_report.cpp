/*
 * Builds the JSON document as text and sends it out in pieces, so that it is never held whole in
 * memory. The constructor opens the object and its entry list, each entry() appends one element
 * and adds to the totals, and finish() closes the list and writes those totals. The switches for
 * digests and comparisons have to be set before the first entry, or the entries would differ in
 * their fields. All output goes through write(), which stops for good at the first error.
 */
#include "driver/json_report.h"

#include "base/utf8.h"
#include "driver/platform/console.h"

namespace quarnex::driver {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// A template because it takes both a name's characters and a digest's bytes; 'd' (0x64) becomes
// "64".
template <typename Bytes>
std::string hexOf(const Bytes& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const auto c : bytes) {
    // Plain char may be signed: without the cast a byte from 0x80 up could turn negative and index
    // outside HEX.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(HEX[byte >> 4]);
    hex.push_back(HEX[byte & 0x0F]);
  }
  return hex;
}

// "key": "text" for a name, and "keyHex": "..." for its bytes.
std::string nameFields(const char* key, std::string_view bytes) {
  return std::string("\"") + key + "\": " + jsonString(nameText(bytes)) + ", \"" + key +
         "Hex\": \"" + hexOf(bytes) + "\"";
}

// With this overload and the signed one below, a 32-bit argument would be ambiguous, so callers
// widen it with braces, which also reject a narrowing conversion.
std::string field(const char* key, std::uint64_t value) {
  return std::string("\"") + key + "\": " + std::to_string(value);
}

std::string field(const char* key, std::int64_t value) {
  return std::string("\"") + key + "\": " + std::to_string(value);
}

std::string crc32Text(std::uint32_t crc) {
  std::string hex(8, '0');
  // Fills the digits from the right, lowest four bits first, and leaves the leading zeros: 0x1A2B
  // gives "00001a2b". The test comes before the decrement, so the unsigned index stops after 0.
  for (std::size_t at = 8; at-- > 0; crc >>= 4) hex[at] = HEX[crc & 0x0F];
  return hex;
}

// The outcome as the document names it.
const char* outcomeWord(Entry::Outcome outcome) {
  switch (outcome) {
    case Entry::Outcome::skipped:
      return "skipped";
    case Entry::Outcome::failed:
      return "failed";
    case Entry::Outcome::kept:
      return "kept";
    case Entry::Outcome::written:
    // Shares the word of a written entry. There is no default label, so a compiler that checks
    // switches can point out an enumerator added later.
    case Entry::Outcome::notChosen:
      break;
  }
  return "written";
}

const char* comparisonWord(Comparison::Kind kind) {
  switch (kind) {
    case Comparison::Kind::same:
      return "same";
    case Comparison::Kind::differs:
      return "differs";
    case Comparison::Kind::missing:
      return "missing";
    case Comparison::Kind::notAFile:
      return "notAFile";
    case Comparison::Kind::replaced:
      break;
  }
  return "replaced";
}

}  // namespace

// Works byte by byte: bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters
// intact.
std::string jsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u00";
      quoted.push_back(HEX[byte >> 4]);
      quoted.push_back(HEX[byte & 0x0F]);
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return quoted;
}

JsonReport::JsonReport(std::string_view archive, std::int32_t declaredFileCount, bool testing)
    : testing_(testing) {
  // The archive's name is made valid UTF-8 first, because jsonString() copies high bytes as they
  // are.
  write("{\"archive\": " + jsonString(base::validUtf8(archive)) + ", " +
        field("declaredFileCount", std::int64_t{declaredFileCount}) + ", \"entries\": [");
}

void JsonReport::entry(std::size_t index, const Entry& entry, const Outcome& outcome) {
  // The comma goes in front of each entry but the first, since the number of entries is not known
  // ahead. The count still excludes this entry, which is added only at the end.
  std::string text = total_.entries == 0 ? "\n  {" : ",\n  {";
  text += field("index", std::uint64_t{index}) + ", ";
  // A name whose index leads nowhere is empty: the reason says so.
  text += nameFields("directory", entry.directory) + ", " + nameFields("name", entry.name);
  text += ", \"path\": ";
  text += entry.outputPath.empty() ? "null" : jsonString(nameText(entry.outputPath));
  text += std::string(", \"method\": ") + (entry.deflated() ? "\"deflated\"" : "\"stored\"");
  text += ", " + field("methodValue", std::uint64_t{entry.method});
  text += ", " + field("storedSize", std::uint64_t{entry.storedSize});
  text += ", " + field("declaredSize", std::int64_t{entry.declaredSize});
  text += ", " + field("dataOffset", std::uint64_t{entry.dataOffset});
  text += std::string(", \"outcome\": \"") + outcomeWord(outcome.outcome) + "\", \"reason\": ";
  text += outcome.reason ? jsonString(nameText(*outcome.reason)) : "null";
  if (testing_) {
    text += ", " + field("bytes", outcome.bytes) + ", \"whole\": ";
    // Three states: null when the data was not read, otherwise whether it came whole.
    text += !outcome.whole ? "null" : *outcome.whole ? "true" : "false";
    const EntryDigests& digests = outcome.digests;
    if (crc32_) {
      text += ", \"crc32\": ";
      text += digests.crc32 ? "\"" + crc32Text(*digests.crc32) + "\"" : "null";
    }
    if (sha256_) {
      text += ", \"sha256\": ";
      text += digests.sha256 ? "\"" + hexOf(*digests.sha256) + "\"" : "null";
    }
    // This call also counts the comparison, so it must be made just once for an entry.
    if (comparing_) text += ", \"comparison\": " + comparisonField(outcome.comparison);
  }
  text += "}";
  write(text);

  total_.add(entry, outcome.outcome);
  // Picks the counter to raise; an unset value raises neither. The bytes below are added for a
  // damaged entry too.
  if (outcome.whole) ++(*outcome.whole ? whole_ : damaged_);
  bytes_ += outcome.bytes;
}

std::string JsonReport::comparisonField(const std::optional<Comparison>& comparison) {
  if (!comparison) return "null";
  const Comparison::Kind kind = comparison->kind;
  if (kind == Comparison::Kind::same) ++same_;
  // Something other than a file at the path counts as differing. A replaced result enters none of
  // the three totals, so they can add up to less than the entries compared.
  if (kind == Comparison::Kind::differs || kind == Comparison::Kind::notAFile) ++differing_;
  if (kind == Comparison::Kind::missing) ++missing_;
  // The size is given only for these two results, and the offset only where the contents differ;
  // elsewhere both are null rather than a misleading 0.
  const bool sized = kind == Comparison::Kind::same || kind == Comparison::Kind::differs;
  std::string text = std::string("{\"result\": \"") + comparisonWord(kind) + "\", \"offset\": ";
  text += kind == Comparison::Kind::differs ? std::to_string(comparison->offset) : "null";
  text += ", \"fileSize\": ";
  text += sized ? std::to_string(comparison->fileSize) : "null";
  text += ", \"what\": ";
  text += comparison->what.empty() ? "null" : jsonString(comparison->what);
  return text + "}";
}

void JsonReport::finish(const std::vector<std::string>& unmatchedPatterns, bool interrupted) {
  // An empty list closes right after its bracket, as "[],"; otherwise the bracket goes on a line
  // of its own.
  std::string text = total_.entries == 0 ? "],\n" : "\n  ],\n";
  text += " \"totals\": {" + field("entries", std::uint64_t{total_.entries}) + ", " +
          field("written", std::uint64_t{total_.written()}) + ", " +
          field("failed", std::uint64_t{total_.failed}) + ", " +
          field("skipped", std::uint64_t{total_.skipped}) + ", " +
          field("kept", std::uint64_t{total_.kept}) + ", " +
          field("storedBytes", total_.storedBytes) + ", " +
          field("declaredBytes", total_.declaredBytes);
  if (testing_) {
    text += ", " + field("whole", std::uint64_t{whole_}) + ", " +
            field("damaged", std::uint64_t{damaged_}) + ", " + field("bytes", bytes_);
  }
  if (comparing_) {
    text += ", " + field("same", std::uint64_t{same_}) + ", " +
            field("differing", std::uint64_t{differing_}) + ", " +
            field("missing", std::uint64_t{missing_});
  }
  text += "},\n \"unmatchedPatterns\": [";
  for (std::size_t at = 0; at < unmatchedPatterns.size(); ++at) {
    if (at > 0) text += ", ";
    text += jsonString(base::validUtf8(unmatchedPatterns[at]));
  }
  text += std::string("],\n \"interrupted\": ") + (interrupted ? "true" : "false") + "}\n";
  write(text);
  std::string error;
  // Flushed only if every write succeeded, so the first error is the one kept. A failed flush
  // counts as well, so written() gives its final answer only after this.
  if (error_.empty() && !platform::dataFlush(error)) error_ = error;
}

void JsonReport::write(std::string_view text) {
  std::string error;
  // After a failure nothing more is sent, so the output ends there instead of going on with a gap.
  // Callers are not told here; they ask written().
  if (error_.empty() && !platform::dataWrite(text.data(), text.size(), error)) error_ = error;
}

}  // namespace quarnex::driver
