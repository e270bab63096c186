/*
 * Plays program output onto a grid of character cells, one byte to a cell. Bytes enter through
 * feed, which prints plain ones with put and gathers escape sequences in pending_ until they can
 * be carried out, most of them by control. Line ends and wrapped text go through lineFeed, which
 * keeps rows leaving the screen in scrolledOff_, as resize does. Rows and columns count from zero
 * here, from one in the sequences.
 */
#include "support/screen.h"

#include <algorithm>

namespace quarnex::testing {
namespace {

std::string trimmed(std::string line) {
  // For an all-blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace

Screen::Screen(std::size_t rows, std::size_t columns)
    : rows_(rows), columns_(columns), cells_(rows, std::string(columns, ' ')), bottom_(rows - 1) {}

void Screen::feed(std::string_view bytes) {
  for (const char c : bytes) {
    // pending_ outlives the call, so a sequence split between two feeds is still put together.
    if (!pending_.empty()) {
      pending_ += c;
      if (pending_ == "\0337") {
        savedRow_ = row_;
        savedColumn_ = column_;
      } else if (pending_ == "\0338") {
        row_ = savedRow_;
        column_ = savedColumn_;
      } else if (pending_.size() >= 3 && pending_[1] == '[' && c >= 0x40 && c <= 0x7E) {
        // The size test above keeps '[', itself in the final-byte range, from ending the sequence.
        // "\033[5;12H" gives {5, 12} and "\033[H" gives {0}, so numbers is never empty.
        std::vector<int> numbers{0};
        for (const char p : pending_.substr(2, pending_.size() - 3)) {
          if (p == ';') {
            numbers.push_back(0);
          } else {
            numbers.back() = numbers.back() * 10 + (p - '0');
          }
        }
        control(c, numbers);
      } else if (pending_.size() < 2 || pending_[1] == '[') {
        continue;  // not complete yet
      } else {
        unknown_ = pending_;
      }
      pending_.clear();
      continue;
    }
    switch (c) {
      case '\033':
        pending_ = c;
        break;
      case '\r':
        column_ = 0;
        break;
      case '\n':  // as a terminal whose driver adds the carriage return
        column_ = 0;
        lineFeed();
        break;
      default:
        put(c);
    }
  }
}

void Screen::put(char c) {
  // The wrap waits for the next character: a row filled exactly to its last column does not scroll
  // until more text comes.
  if (column_ >= columns_) {
    column_ = 0;
    lineFeed();
  }
  cells_[row_][column_++] = c;
}

// At the foot of the scrolling area the area moves up a line; what leaves the top of the
// screen is kept.
void Screen::lineFeed() {
  if (row_ != bottom_) {
    if (row_ + 1 < rows_) ++row_;
    return;
  }
  if (top_ == 0) scrolledOff_.push_back(trimmed(cells_[0]));
  // Removing first shifts the later rows up, so the blank row inserted at bottom_ puts those below
  // the area back. With area rows 1 to 3, row 4 moves to 3 and returns to 4.
  cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(top_));
  cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(bottom_), std::string(columns_, ' '));
}

void Screen::control(char final, const std::vector<int>& numbers) {
  const auto number = [&](std::size_t at, int otherwise) {
    // Missing and zero parameters both take the default, so a bare "\033[r" makes the whole screen
    // scroll again.
    return at < numbers.size() && numbers[at] != 0 ? numbers[at] : otherwise;
  };
  switch (final) {
    case 'r':  // the scrolling area; the cursor goes home
      top_ = static_cast<std::size_t>(number(0, 1) - 1);
      bottom_ = static_cast<std::size_t>(number(1, static_cast<int>(rows_)) - 1);
      row_ = 0;
      column_ = 0;
      break;
    case 'H':
    case 'f':
      row_ = std::min(static_cast<std::size_t>(number(0, 1) - 1), rows_ - 1);
      column_ = std::min(static_cast<std::size_t>(number(1, 1) - 1), columns_ - 1);
      break;
    case 'A':
      row_ -= std::min(row_, static_cast<std::size_t>(number(0, 1)));
      break;
    case 'B':
      row_ = std::min(row_ + static_cast<std::size_t>(number(0, 1)), rows_ - 1);
      break;
    case 'K':
      // A cursor waiting to wrap still stands on the last column: that one goes too.
      column_ = std::min(column_, columns_ - 1);
      if (numbers[0] == 2) {
        cells_[row_].assign(columns_, ' ');
      } else {
        cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
      }
      break;
    case 'J':
      cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
      for (std::size_t below = row_ + 1; below < rows_; ++below)
        cells_[below].assign(columns_, ' ');
      break;
    default:
      unknown_ = "\\033[..." + std::string(1, final);
  }
}

void Screen::resize(std::size_t rows, std::size_t columns) {
  // Going from 10 rows to 6 with the cursor on row 9 drops four rows and leaves it on row 5.
  while (row_ >= rows) {
    scrolledOff_.push_back(trimmed(cells_.front()));
    cells_.erase(cells_.begin());
    --row_;
  }
  cells_.resize(rows, std::string(columns_, ' '));
  for (std::string& row : cells_) row.resize(columns, ' ');
  rows_ = rows;
  columns_ = columns;
  column_ = std::min(column_, columns - 1);
  top_ = 0;
  bottom_ = rows - 1;
}

std::vector<std::string> Screen::rows() const {
  std::vector<std::string> shown;
  for (const std::string& row : cells_) shown.push_back(trimmed(row));
  return shown;
}

std::vector<std::string> Screen::text() const {
  std::vector<std::string> all = scrolledOff_;
  std::vector<std::string> shown = rows();
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  all.insert(all.end(), shown.begin(), shown.end());
  return all;
}

}  // namespace quarnex::testing
