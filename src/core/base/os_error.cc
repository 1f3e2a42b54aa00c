#include "core/base/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/base/error.h"

namespace tolvane {

std::string os_error_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, err);
}

int write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return -1;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return 0;
}

int open_path(const std::string& path, int flags, std::string_view failure) {
    if (path.find('\0') != std::string::npos)
        throw OsError(fmt::format("{}: file name contained an unexpected NUL byte", failure));
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) throw OsError(fmt::format("{}: {}", failure, os_error_text(errno)));
    return fd;
}

}  // namespace tolvane
