#pragma once
/// Error types of the core. The binding turns each into its Python exception; the core never touches Python.
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace tolvane {

/// Base of the error types below. The message is kept whole as a sized string, because texts can carry
/// user data with NUL characters (a gate name, a parameter text, a gate text from a file) that `what()`,
/// a C string, would cut short. Shared so that copying an exception never allocates or throws.
class Error : public std::exception {
  public:
    explicit Error(std::string message) : message_(std::make_shared<const std::string>(std::move(message))) {}
    /// The whole message, NUL characters included.
    const std::string& message() const noexcept { return *message_; }
    /// The message as a C string (ends at the first NUL); use message() wherever the text is shown.
    const char* what() const noexcept override { return message_->c_str(); }

  private:
    std::shared_ptr<const std::string> message_;
};

/// An orderly stop of the current operation with an exact message (Python: the panic exception).
class Panic : public Error {
  public:
    using Error::Error;
};

/// A file could not be opened or created (Python: OSError with this text).
class OsError : public Error {
  public:
    using Error::Error;
};

/// Bad data or a failed encoding (Python: ValueError with this text).
class ValueError : public Error {
  public:
    using Error::Error;
};

/// Throws the standard out-of-bounds stop "index out of bounds: the len is {} but the index is {}".
[[noreturn]] void panic_index(std::size_t len, std::size_t index);

/// Throws the standard failed-equality stop with its message and both sides already formatted.
[[noreturn]] void panic_assert_eq(const std::string& message, const std::string& left, const std::string& right);

/// Throws "called `Option::unwrap()` on a `None` value".
[[noreturn]] void panic_unwrap_none();

}  // namespace tolvane
