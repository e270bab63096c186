// The window of entries planned and not yet reported, on its own.

#include "extract/lookahead.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace quarnex::extract {
namespace {

TEST(LookaheadTest, ItemsAreFoundByTheirNumberUntilRetiredAndStayWhereTheyAre) {
  Lookahead<std::size_t> window;
  for (std::size_t number = 0; number < 5; ++number) window.add() = number;
  window.retireOldest();
  window.retireOldest();
  EXPECT_EQ(window.firstNumber(), 2U);
  EXPECT_EQ(window.size(), 3U);
  EXPECT_EQ(window.find(1), nullptr);  // retired
  EXPECT_EQ(window.find(5), nullptr);  // not yet added
  ASSERT_NE(window.find(3), nullptr);
  EXPECT_EQ(*window.find(3), 3U);
  EXPECT_EQ(window.oldest(), 2U);
  EXPECT_EQ(window[2], 4U);

  // What was found stays where it is as the window grows at one end and shrinks at the other.
  const std::size_t* three = window.find(3);
  for (std::size_t number = 5; number < 5000; ++number) window.add() = number;
  window.retireOldest();
  EXPECT_EQ(window.find(3), three);
  EXPECT_EQ(*three, 3U);

  while (!window.empty()) window.retireOldest();
  EXPECT_EQ(window.firstNumber(), 5000U);
  EXPECT_EQ(window.find(4999), nullptr);
  window.add() = 5000;
  ASSERT_NE(window.find(5000), nullptr);
  EXPECT_EQ(*window.find(5000), 5000U);
}

}  // namespace
}  // namespace quarnex::extract
