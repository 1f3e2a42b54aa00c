#include "core/base/os_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tolvane {
namespace {

TEST(OsError, TextCarriesTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST(OsError, WriteAllDeliversEveryByteOrTheError) {
    // Below the capacity of a pipe (64 KiB), so the write completes before anything is read.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string data(40000, 'x');
    data[0] = 'a';
    data.back() = 'z';
    EXPECT_EQ(write_all(fds[1], data), 0);
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(got, data);
    EXPECT_EQ(write_all(fds[1], "x"), EBADF);  // closed descriptor
    EXPECT_EQ(write_all(-1, ""), 0);           // nothing to write, nothing attempted
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_EQ(write_all(full, "abc"), ENOSPC);
        ::close(full);
    }
}

}  // namespace
}  // namespace tolvane
