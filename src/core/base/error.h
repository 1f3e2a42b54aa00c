#pragma once
/// Error types of the core. The binding turns each into its Python exception; the core never touches Python.
#include <stdexcept>
#include <string>

namespace tolvane {

/// An orderly stop of the current operation with an exact message (Python: the panic exception).
class Panic : public std::runtime_error {
  public:
    explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

/// A file could not be opened or created (Python: OSError with this text).
class OsError : public std::runtime_error {
  public:
    explicit OsError(const std::string& message) : std::runtime_error(message) {}
};

/// Bad data or a failed encoding (Python: ValueError with this text).
class ValueError : public std::runtime_error {
  public:
    explicit ValueError(const std::string& message) : std::runtime_error(message) {}
};

/// A Python-object form did not have the expected shape (Python: TypeError with this text).
class TypeError : public std::runtime_error {
  public:
    explicit TypeError(const std::string& message) : std::runtime_error(message) {}
};

/// Throws the standard out-of-bounds stop "index out of bounds: the len is {} but the index is {}".
[[noreturn]] void panic_index(std::size_t len, std::size_t index);

/// Throws the standard failed-equality stop with its message and both sides already formatted.
[[noreturn]] void panic_assert_eq(const std::string& message, const std::string& left, const std::string& right);

/// Throws "called `Option::unwrap()` on a `None` value".
[[noreturn]] void panic_unwrap_none();

}  // namespace tolvane
