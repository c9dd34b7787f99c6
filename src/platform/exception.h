// The root of every exception the program raises: a runtime_error carrying the message text.
#pragma once

#include <stdexcept>
#include <string>

namespace zelv {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A file could not be opened, read or written; Code is the system's error number (0 when none).
class EInOutError : public Exception {
public:
  EInOutError(const std::string& message, int code = 0) : Exception(message), Code(code) {}
  int Code;
};

// A caller broke an operation's contract (a value outside its table, a missing argument).
class EArgumentException : public Exception {
public:
  using Exception::Exception;
};

// A text that should hold a number does not.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace zelv
