// kelvane process: audio files through the effect, one engine per file, several in parallel.

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/process_options.h"

namespace kelvane::cli {
namespace {

int run(int argc, char** argv) {
    const auto request = parse_process_arguments(argc, argv);
    if (!request)
        return 0;
    const std::vector<FileJob> jobs = plan_jobs(*request);
    return run_batch(jobs, request->values, request->block, request->jobs, request->motion);
}

const Registration registration{
    {"process", "IN... (-o OUT | --out-dir DIR) [--set SYMBOL=VALUE]... [--preset NAME]",
     "process mono or stereo audio files", run}};

} // namespace
} // namespace kelvane::cli
