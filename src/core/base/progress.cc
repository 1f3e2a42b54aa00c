#include "core/base/progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/base/os_error.h"

namespace tolvane {

namespace {

/// Console output is best effort: a closed stream must not stop the work.
void write_fd(int fd, const std::string& text) { (void)write_all(fd, text); }

const char* env(const char* name) { return std::getenv(name); }

}  // namespace

void write_stderr(const std::string& text) { write_fd(2, text); }
void write_stdout(const std::string& text) { write_fd(1, text); }

bool stderr_is_terminal() { return ::isatty(2) == 1; }

unsigned stderr_terminal_width() {
    struct winsize ws {};
    if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* cols = env("COLUMNS")) {
        long v = std::strtol(cols, nullptr, 10);
        if (v > 0 && v < 10000) return static_cast<unsigned>(v);
    }
    return 79;
}

std::string ProgressBar::render(uint64_t pos, uint64_t len, unsigned width) {
    std::string tail = fmt::format(" {}/{}", pos, len);
    std::size_t bar_width = width > tail.size() ? width - tail.size() : 0;
    // An empty bar counts as complete, as does any position at or past the end.
    double fraction = len == 0 ? 1.0 : static_cast<double>(pos) / static_cast<double>(len);
    if (fraction > 1.0) fraction = 1.0;
    std::size_t filled = static_cast<std::size_t>(fraction * static_cast<double>(bar_width));
    if (filled > bar_width) filled = bar_width;
    std::string line;
    line.reserve(bar_width * 3 + tail.size());
    for (std::size_t i = 0; i < filled; ++i) line += "\xE2\x96\x88";          // full block
    for (std::size_t i = filled; i < bar_width; ++i) line += "\xE2\x96\x91";  // light shade
    line += tail;
    return line;
}

ProgressBar::ProgressBar(uint64_t len) : len_(len), visible_(stderr_is_terminal()) {
    const char* term = env("TERM");
    ansi_ = term == nullptr || std::strcmp(term, "dumb") != 0;
    if (visible_) draw();
}

ProgressBar::~ProgressBar() {
    // Only an unwinding bar comes here unfinished; leave the cursor on a fresh line.
    if (!finished_ && visible_) write_stderr("\n");
}

void ProgressBar::inc(uint64_t delta) {
    pos_ += delta;
    if (!visible_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= std::chrono::milliseconds(50)) draw();
}

void ProgressBar::finish() {
    if (finished_) return;
    finished_ = true;
    if (!visible_) return;
    draw();
    write_stderr("\n");
}

void ProgressBar::draw() {
    last_draw_ = std::chrono::steady_clock::now();
    unsigned width = stderr_terminal_width();
    std::string line = render(pos_, len_, width);
    std::string out = ansi_ ? "\r\x1b[2K" : "\r";
    out += line;
    write_stderr(out);
}

}  // namespace tolvane
