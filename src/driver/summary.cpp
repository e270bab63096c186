/*
 * Builds the text that reports a run's results and returns it, so the caller does the printing.
 * One line turns two millisecond tick readings and a byte count into time and rate; another lists
 * the entries not written. No state is kept between calls.
 */
#include "driver/summary.h"

#include <cstdio>

namespace quarnex::driver {
namespace {

// Six significant digits at most: 1234567 becomes "1.23457e+06".
std::string formatG(double value) {
  char text[64];
  static_cast<void>(std::snprintf(text, sizeof text, "%g", value));
  return text;
}

}  // namespace

std::string summaryLine(std::int32_t fileCount, std::uint32_t startTicks, std::uint32_t endTicks,
                        std::uint64_t bytesOut, const char* verb) {
  // Unsigned subtraction wraps: from 4294967290 to 10 gives 16 ms. A difference of 2^31 or more
  // turns negative.
  const auto elapsedMs = static_cast<std::int32_t>(endTicks - startTicks);
  const double seconds = static_cast<double>(elapsedMs) / static_cast<double>(1000.0F);
  const auto secondsSingle = static_cast<float>(seconds);
  // With no measurable time this divides by zero on purpose: infinity, or not-a-number
  // when nothing was written, printed as the C library prints them.
  const double rate = static_cast<double>(bytesOut) * static_cast<double>(0.0009765625F) /
                      static_cast<double>(secondsSingle);
  return std::string(verb) + " " + std::to_string(fileCount) + " files in " + formatG(seconds) +
         " seconds (" + formatG(rate) + "kB/sec)";
}

std::string counted(std::initializer_list<std::pair<std::size_t, const char*>> counts) {
  std::string text;
  for (const auto& [count, what] : counts) {
    // Skipped before the separator is added, so 0, 2 and 1 give two pieces and one comma; all
    // zeros give an empty text.
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + what;
  }
  return text;
}

const char* keptWords(std::size_t kept) {
  return kept == 1 ? "existing file kept" : "existing files kept";
}

std::optional<std::string> notWrittenLine(std::size_t failed, std::size_t skipped,
                                          std::size_t kept) {
  // Kept files alone get the reassuring ending; beside a failure or skip they are just listed
  // last.
  if (failed + skipped == 0) {
    if (kept == 0) return std::nullopt;
    return "Not written: " + counted({{kept, keptWords(kept)}}) + ", as asked; nothing failed";
  }
  return "Not written: " +
         counted({{failed, "failed"}, {skipped, "skipped"}, {kept, keptWords(kept)}});
}

}  // namespace quarnex::driver
