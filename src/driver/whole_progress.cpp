/*
 * Builds the one-line progress text from the counters that moving() and entryDone() keep. line()
 * adds the bytes of finished entries to those of the entry under way, scales them for display, and
 * appends a rate and a time left once there is enough to work them out from.
 */
#include "driver/whole_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnex::driver {
namespace {

// The unit that shows `bytes` with at most four digits before the point.
struct Unit {
  double divisor;
  const char* name;
};

// Thresholds are tried from the largest down, and everything under 1 MB falls through to KB: 512
// bytes show as 0.5 KB.
Unit unitFor(std::uint64_t bytes) {
  constexpr double KIB = 1024.0;
  if (static_cast<double>(bytes) >= KIB * KIB * KIB) return {KIB * KIB * KIB, "GB"};
  if (static_cast<double>(bytes) >= KIB * KIB) return {KIB * KIB, "MB"};
  return {KIB, "KB"};
}

std::string amounts(double done, double total, const char* unit) {
  char text[64];
  static_cast<void>(std::snprintf(text, sizeof text, "%.1f/%.1f %s", done, total, unit));
  return text;
}

std::string timeLeft(double seconds) {
  // Rounding comes before the split, so the parts always agree: 3725 gives 1:02:05, and 65 gives
  // 1:05.
  const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    static_cast<void>(std::snprintf(text, sizeof text, "%llu:%02llu:%02llu left",
                                    static_cast<unsigned long long>(whole / 3600),
                                    static_cast<unsigned long long>(whole / 60 % 60),
                                    static_cast<unsigned long long>(whole % 60)));
  } else {
    static_cast<void>(std::snprintf(text, sizeof text, "%llu:%02llu left",
                                    static_cast<unsigned long long>(whole / 60),
                                    static_cast<unsigned long long>(whole % 60)));
  }
  return text;
}

}  // namespace

std::string WholeProgress::line(std::uint32_t nowTicks, std::size_t width) const {
  // The cap keeps storedBytes_ - done, an unsigned subtraction further down, from wrapping round.
  const std::uint64_t done = std::min(bytesDone_ + moving_, storedBytes_);
  // Chosen from the total, so both amounts share one unit that stays the same as the run advances.
  const Unit unit = unitFor(storedBytes_);
  std::string text = std::to_string(entriesDone_) + "/" + std::to_string(entries_) + " files  " +
                     amounts(static_cast<double>(done) / unit.divisor,
                             static_cast<double>(storedBytes_) / unit.divisor, unit.name);
  // A rate needs a moment to mean anything.
  const double seconds = static_cast<double>(nowTicks - startTicks_) / 1000.0;
  // With done above zero the rate is too, and the time left can be divided by it.
  if (seconds >= 0.5 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    const Unit rateUnit = unitFor(static_cast<std::uint64_t>(rate));
    char shown[32];
    static_cast<void>(
        std::snprintf(shown, sizeof shown, "  %.1f %s/s", rate / rateUnit.divisor, rateUnit.name));
    text += shown;
    text += "  " + timeLeft(static_cast<double>(storedBytes_ - done) / rate);
  }
  // The cut takes the end of the line first, so the time left goes before the counts.
  if (text.size() > width) text.resize(width);
  return text;
}

}  // namespace quarnex::driver
