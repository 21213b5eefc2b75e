#pragma once

// kelvane process: its command line, and the checks of every input and output made before
// anything is written.

#include "cli/motion_options.h"
#include "cli/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

struct ProcessRequest {
    std::vector<std::string> inputs;
    std::optional<std::string> out_file; // -o, for one input
    std::optional<std::string> out_dir;  // --out-dir
    std::uint32_t block = 0;
    std::uint32_t jobs = 0;
    ParameterValues values{};
    MotionOptions motion; // --tempo, --midi, --carrier, --automate
    // Output encoding and messages.
    int bits = 0;     // -b: 0 for the format's default
    std::string type; // -t: the format of -o - ("wav" when empty)
    bool quiet = false;
};

// The request from argv (argv[0] is "process"); nullopt when the help was printed. Throws
// UsageError for anything malformed.
std::optional<ProcessRequest> parse_process_arguments(int argc, char** argv);

struct FileJob {
    std::string input;
    std::string target;
    int channels = 0;
    int sample_rate = 0;
    std::int64_t frames = 0; // 0 when the file does not say
    int format = 0;          // libsndfile's output format
};

// One job per input. Every input is opened, checked and closed again, so a batch of any size
// stays within the open-file limit; every target is checked; --out-dir is created last, only
// when every check passed. Throws UsageError.
std::vector<FileJob> plan_jobs(const ProcessRequest& request);

} // namespace kelvane::cli
