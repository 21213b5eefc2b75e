#pragma once

// Running planned jobs on a pool of threads, with a progress bar for work long enough to watch.

#include "cli/motion_options.h"
#include "cli/process_options.h"
#include "cli/settings.h"

#include <cstdint>
#include <vector>

namespace kelvane::cli {

// Renders every job, at most `threads` at once; each input is opened only while its job runs.
// Reports each failure on stderr, and unless `quiet` the notes on each file (clipping, a length
// found by reading to the end) and a progress bar. Returns the exit status: 0 when all
// succeeded, 2 when an input turned out damaged (or changed since it was checked), otherwise 1
// (also, with no message, when standard output was closed).
int run_batch(const std::vector<FileJob>& jobs, const ParameterValues& values, std::uint32_t block,
              std::uint32_t threads, const MotionOptions& motion, bool quiet = false);

} // namespace kelvane::cli
