#pragma once

#include <string>
#include <utility>

namespace quarnex::archive {

// The outcome of reading one part of the archive: either it was read whole, or the archive
// is damaged and `damage` says what is wrong, naming the field, its value and its offset.
class ReadStatus {
 public:
  static ReadStatus ok() { return ReadStatus{}; }
  static ReadStatus damaged(std::string what) { return ReadStatus{std::move(what)}; }

  bool isOk() const { return damage_.empty(); }
  const std::string& damage() const { return damage_; }

 private:
  ReadStatus() = default;
  explicit ReadStatus(std::string damage) : damage_(std::move(damage)) {}
  std::string damage_;
};

}  // namespace quarnex::archive
