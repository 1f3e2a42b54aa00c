#pragma once
/// Text of an operating-system error as users see it in messages: "No such file or directory (os error 2)".
#include <string>

namespace tolvane {

/// The system's description of `err` followed by " (os error {err})".
std::string os_error_text(int err);

}  // namespace tolvane
