#pragma once

#include <exception>
#include <optional>
#include <string>

namespace ondrel {

// The state of a value that arrives asynchronously: loading, data, or error. A reload keeps
// the previous data while it runs (loading and data at once); a failure drops the data.
template <typename T>
struct AsyncValue {
  bool loading = true;
  std::optional<T> data;
  std::exception_ptr error;

  bool isLoading() const { return loading; }
  bool hasData() const { return data.has_value(); }
  bool hasError() const { return error != nullptr; }
  const T& valueOr(const T& fallback) const { return data ? *data : fallback; }

  // The failure's text, for diagnostics; empty without a failure.
  std::string errorMessage() const {
    if (!error) {
      return {};
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }
};

}  // namespace ondrel
