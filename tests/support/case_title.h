#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quarnex::testing {

// Names each case of a parameterised test after the `title` of its parameter.
struct CaseTitle {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& caseInfo) const {
    return caseInfo.param.title;
  }
};

}  // namespace quarnex::testing
