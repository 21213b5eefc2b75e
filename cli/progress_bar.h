#pragma once

// A progress bar on stderr, drawn only when stderr is a terminal.

#include <cstddef>
#include <cstdint>

namespace kelvane::cli {

class ProgressBar {
public:
    // `total` frames make 100 %.
    explicit ProgressBar(std::int64_t total);
    void show(std::int64_t done, std::size_t files_done, std::size_t files);
    // Ends the bar's line, if one was drawn.
    void finish();

private:
    std::int64_t total_;
    bool enabled_;
    bool shown_ = false;
};

} // namespace kelvane::cli
