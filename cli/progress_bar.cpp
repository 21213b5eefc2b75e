/*
 * Draws a single status line on stderr and redraws it in place: each update starts with a carriage
 * return, and finish moves on to a fresh line.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace kelvane::cli {

ProgressBar::ProgressBar(std::int64_t total) : total_(total), enabled_(::isatty(STDERR_FILENO)) {}

void ProgressBar::show(std::int64_t done, std::size_t files_done, std::size_t files) {
    if (!enabled_ || total_ <= 0)
        return;
    // Capped at 1 because done may pass total; 50 of 200 frames gives 0.25, so 10 marks, 30 spaces
    // and 25%.
    const double fraction = std::min(1.0, static_cast<double>(done) / total_);
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %zu/%zu files", filled,
                 "########################################", kWidth - filled, "",
                 static_cast<int>(fraction * 100.0), files_done, files);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::finish() {
    if (shown_)
        std::fprintf(stderr, "\n");
}

} // namespace kelvane::cli
