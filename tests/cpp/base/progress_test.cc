#include "core/base/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tolvane {
namespace {

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

TEST(ProgressBar, RenderFillsTheWidthWithBarAndCount) {
    struct Case {
        uint64_t pos, len;
        unsigned width;
        std::size_t full, empty;
        const char* tail;
    };
    const Case cases[] = {
        {0, 10, 20, 0, 15, " 0/10"},   {5, 10, 20, 7, 8, " 5/10"},  // 0.5 * 15 rounds down
        {10, 10, 20, 14, 0, " 10/10"}, {0, 0, 10, 6, 0, " 0/0"},    // an empty bar counts as complete
        {3, 2, 8, 4, 0, " 3/2"},                                    // past the end stays full
        {1, 2, 3, 0, 0, " 1/2"},                                    // too narrow: the count alone
    };
    for (const Case& c : cases) {
        std::string s = ProgressBar::render(c.pos, c.len, c.width);
        EXPECT_EQ(count(s, "\xE2\x96\x88"), c.full) << s;
        EXPECT_EQ(count(s, "\xE2\x96\x91"), c.empty) << s;
        EXPECT_TRUE(s.ends_with(c.tail)) << s;
    }
}

TEST(ProgressBar, DrawsNothingWhenStderrIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(2);
    dup2(fds[1], 2);
    {
        ProgressBar bar(3);
        bar.inc();
        bar.inc(2);
        EXPECT_EQ(bar.position(), 3u);
        bar.finish();
    }
    write_stderr("end\n");
    dup2(saved, 2);
    close(saved);
    close(fds[1]);
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "end\n");
}

}  // namespace
}  // namespace tolvane
