// Errors the host reports to its user travel as values: a message and, for files, the byte
// offset where the problem was found. Nothing is thrown across the CLI boundary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orv {

struct HostError {
  std::string message;
  int64_t offset = -1;  // byte offset in the file, or -1 when the error has no place

  std::string Describe() const {
    if (offset < 0) return message;
    return message + " (at offset " + std::to_string(offset) + ")";
  }
};

// A value or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(HostError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const HostError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, HostError> v_;
};

// For operations that give nothing back but may fail. Like Result, true on success.
class Status {
 public:
  Status() = default;
  Status(HostError error) : error_(std::move(error)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const HostError& error() const { return *error_; }

 private:
  std::optional<HostError> error_;
};

// The same error with the file it was found in named first.
inline HostError InFile(const std::string& path, const HostError& error) {
  return HostError{path + ": " + error.message, error.offset};
}

// Reads the whole file; 0, or the errno that stopped it (EISDIR for a folder).
int ReadWholeFile(const std::string& path, std::string* bytes);

// The whole file, its bytes as they are; `what` names it in the error ("cannot read <what> '<path>'").
Result<std::string> ReadTextFile(const std::string& path, const std::string& what);

// Reads a text file and parses it; a parse error names the file.
template <typename Parse>
auto LoadTextFile(const std::string& path, const std::string& what, Parse parse) -> decltype(parse(std::string())) {
  Result<std::string> text = ReadTextFile(path, what);
  if (!text.ok()) return text.error();
  auto parsed = parse(text.value());
  if (!parsed.ok()) return InFile(path, parsed.error());
  return parsed;
}

// Prints "orvantide: error: ..." (on standard error by default) and gives the exit code of a
// failed command, 1.
int Fail(const HostError& error);
int Fail(std::ostream& err, const HostError& error);

}  // namespace orv
