// kelvane process: audio files through the effect, one engine per file, several in parallel.

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/process_options.h"

#include <csignal>

namespace kelvane::cli {
namespace {

int run(int argc, char** argv) {
    const auto request = parse_process_arguments(argc, argv);
    if (!request)
        return 0;
    // A closed standard output shows as a failed write, which ends the run quietly.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<FileJob> jobs = plan_jobs(*request);
    return run_batch(jobs, request->values, request->block, request->jobs, request->motion,
                     request->quiet);
}

const Registration registration{
    {"process", "IN... (-o OUT | --out-dir DIR) [--set SYMBOL=VALUE]... [--preset NAME]",
     "process mono or stereo audio files (- for stdin or stdout)", run}};

} // namespace
} // namespace kelvane::cli
