#pragma once
/// A minimal progress bar on standard error in the look of "{wide_bar} {pos}/{len}".
/// The bar is drawn only when standard error is a terminal; otherwise it stays silent,
/// so logs and captured output carry just the status lines the caller writes itself.
#include <chrono>
#include <cstdint>
#include <string>

namespace tolvane {

/// Whether standard error is attached to a terminal.
bool stderr_is_terminal();

/// The width of the terminal behind standard error in columns (79 when it cannot be queried).
unsigned stderr_terminal_width();

/// Writes `text` to file descriptor 2 at once (no buffering of our own), retrying short writes.
void write_stderr(const std::string& text);

/// Writes `text` to file descriptor 1 at once, retrying short writes.
void write_stdout(const std::string& text);

class ProgressBar {
  public:
    /// A bar of `len` steps at position 0; drawn at once when standard error is a terminal.
    explicit ProgressBar(uint64_t len);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    /// An unfinished bar is finished (left on screen at its position) when it goes away.
    ~ProgressBar();

    /// Advances by `delta`; redraws at most about 20 times a second.
    void inc(uint64_t delta = 1);
    /// Draws the final state and ends the line; the bar stays on screen.
    void finish();

    uint64_t position() const { return pos_; }

    /// The bar's text for a given width, without escapes (exposed for tests).
    static std::string render(uint64_t pos, uint64_t len, unsigned width);

  private:
    void draw();

    uint64_t len_;
    uint64_t pos_ = 0;
    bool visible_;
    bool ansi_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace tolvane
