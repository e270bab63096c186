#pragma once

#include <optional>
#include <string>
#include <utility>

#include "archive/problem.h"

namespace quarnex::archive {

// The outcome of reading one part of the archive: either it was read whole, or the archive
// is damaged and problem() says what is wrong, naming the field, its value and its offset.
class ReadStatus {
 public:
  static ReadStatus ok() { return ReadStatus{}; }
  static ReadStatus damaged(Problem problem) { return ReadStatus{std::move(problem)}; }

  bool isOk() const { return !problem_.has_value(); }
  const Problem& problem() const { return *problem_; }
  const std::string& damage() const { return problem_->message; }

 private:
  ReadStatus() = default;
  explicit ReadStatus(Problem problem) : problem_(std::move(problem)) {}
  std::optional<Problem> problem_;
};

}  // namespace quarnex::archive
