#pragma once
/// Text of an operating-system error as users see it in messages: "No such file or directory (os error 2)".
#include <string>
#include <string_view>

namespace tolvane {

/// The system's description of `err` followed by " (os error {err})".
std::string os_error_text(int err);

/// Writes the whole of `data` to the file descriptor `fd`, retrying interrupted and partial writes.
/// Returns 0 when everything was written, else the errno of the write that failed, or -1 when the system
/// accepted no byte without reporting an error.
int write_all(int fd, std::string_view data);

/// Opens `path` with the flags of ::open (mode 0666 when creating). On failure throws OsError
/// "{failure}: {reason}". A path with an embedded NUL byte is refused: as a C string it would
/// name a shorter path, and so another file.
int open_path(const std::string& path, int flags, std::string_view failure);

}  // namespace tolvane
