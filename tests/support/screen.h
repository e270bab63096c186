#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnex::testing {

// A small terminal for what the program writes to one: lines that scroll, the cursor moves
// and erasures of the VT100 family the program uses (save and restore the cursor, a
// scrolling area, a row and column to go to, erase a line or below, a row up). Every other
// escape sequence fails the test that feeds it, so nothing the program writes goes unseen.
class Screen {
 public:
  Screen(std::size_t rows, std::size_t columns);

  void feed(std::string_view bytes);
  // The window made smaller or larger, as a terminal does it: the scrolling area is the whole
  // screen again, and lines leave the top where the cursor would fall below the bottom.
  void resize(std::size_t rows, std::size_t columns);

  // The rows as shown now, trailing blanks cut.
  std::vector<std::string> rows() const;
  // Every line that scrolled off the top, then the rows down to the last one that is not
  // blank: the whole text a user could scroll back through.
  std::vector<std::string> text() const;
  // Whether the scrolling area is the whole screen, as a terminal is left for the shell.
  bool wholeScreenScrolls() const { return top_ == 0 && bottom_ == rows_ - 1; }
  // An escape sequence it does not know, if one came.
  const std::string& unknown() const { return unknown_; }

 private:
  void put(char c);
  void lineFeed();
  void control(char final, const std::vector<int>& numbers);

  std::size_t rows_;
  std::size_t columns_;
  std::vector<std::string> cells_;
  std::vector<std::string> scrolledOff_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  std::size_t savedRow_ = 0;
  std::size_t savedColumn_ = 0;
  std::size_t top_ = 0;  // the scrolling area, first and last row
  std::size_t bottom_;
  std::string pending_;  // an escape sequence not yet complete
  std::string unknown_;
};

}  // namespace quarnex::testing
