#pragma once
// What a function that can fail and otherwise gives a value returns: the
// value, or the Status of the failure. The one error convention of the code
// base: a function that only acts returns a Status, one that gives a value
// returns a Result of it; neither hands a value or a failure back through
// an out-parameter.
//
//   Result<int> found = findInstallTrack(in, tracks);
//   if (!found) return found.status();
//   use(*found);

#include <optional>
#include <type_traits>
#include <utility>

#include "io/status.h"

namespace zelt2 {

template <class T>
class Result {
 public:
  // A value: `return value;`.
  template <class U = T, std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                              !std::is_same_v<std::decay_t<U>, Status> &&
                                              !std::is_same_v<std::decay_t<U>, Result>,
                                          int> = 0>
  Result(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
  // A failure: `return status;` with a status that is not Ok.
  Result(Status failure) : status_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool isOk() const { return value_.has_value(); }
  explicit operator bool() const { return isOk(); }
  // Ok when there is a value.
  const Status& status() const { return status_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace zelt2
