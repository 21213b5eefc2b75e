// kelvane process: audio files through the effect, one engine per file, several in parallel.

#include "cli/audio_file.h"
#include "cli/command.h"
#include "cli/process.h"
#include "cli/settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kelvane::cli {
namespace {

constexpr const char* kUsage =
    "usage: kelvane process IN... (-o OUT | --out-dir DIR) [--set SYMBOL=VALUE]...\n"
    "                       [--preset NAME] [--block N] [-j N]\n"
    "Processes mono or stereo audio files (WAV, FLAC, AIFF, OGG) and writes 32-bit float files\n"
    "at the input's rate. --out-dir writes DIR/<input name>.wav for each input.\n"
    "  --set SYMBOL=VALUE  a parameter (\"kelvane params\"); menus take a label or an index\n"
    "  --preset NAME       start from a factory preset (\"kelvane presets\")\n"
    "  --block N           frames per render call (default 4096)\n"
    "  -j N                files processed at once (default: the number of cores)\n";

struct Job {
    std::unique_ptr<AudioReader> reader;
    std::string target;
};

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem_of(const std::string& path) {
    const std::string base = base_name(path);
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The absolute form of a path whose folder exists (the file itself need not).
std::string canonical_target(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr)
        throw UsageError(path + ": the folder " + dir + " does not exist");
    return std::string(resolved) + "/" + base_name(path);
}

void make_directory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw UsageError("--out-dir " + dir + ": exists and is not a folder");
        return;
    }
    // Create missing parents one level at a time.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/')
            continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            throw UsageError("--out-dir " + dir + ": cannot create it (" + std::strerror(errno) +
                             ")");
    }
}

class ProgressBar {
public:
    explicit ProgressBar(std::int64_t total) : total_(total), enabled_(::isatty(STDERR_FILENO)) {}
    void show(std::int64_t done, std::size_t files_done, std::size_t files) {
        if (!enabled_ || total_ <= 0)
            return;
        const double fraction = std::min(1.0, static_cast<double>(done) / total_);
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(fraction * kWidth);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %zu/%zu files", filled,
                     "########################################", kWidth - filled, "",
                     static_cast<int>(fraction * 100.0), files_done, files);
        std::fflush(stderr);
        shown_ = true;
    }
    void finish() {
        if (shown_)
            std::fprintf(stderr, "\n");
    }

private:
    std::int64_t total_;
    bool enabled_;
    bool shown_ = false;
};

int run(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string out_file, out_dir;
    bool have_out_file = false, have_out_dir = false;
    std::uint32_t block = kDefaultBlock;
    std::uint32_t jobs = std::max(1u, std::thread::hardware_concurrency());
    SettingsParser settings;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> std::string {
            if (i + 1 >= argc)
                throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else if (settings.consume(argc, argv, i)) {
        } else if (arg == "-o" || arg == "--output") {
            out_file = value(arg);
            have_out_file = true;
        } else if (arg == "--out-dir") {
            out_dir = value(arg);
            have_out_dir = true;
        } else if (arg == "--block") {
            block = parse_count("--block", value(arg), 1, kLargestBlock);
        } else if (arg == "-j" || arg == "--jobs") {
            jobs = parse_count("-j", value(arg), 1, 256);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option \"" + std::string(arg) +
                             "\"; run \"kelvane process --help\"");
        } else {
            inputs.emplace_back(arg);
        }
    }
    if (inputs.empty())
        throw UsageError("no input files; run \"kelvane process --help\"");
    if (have_out_file == have_out_dir)
        throw UsageError("give either -o OUT (one input) or --out-dir DIR");
    if (have_out_file && inputs.size() > 1)
        throw UsageError("-o takes one input, but " + std::to_string(inputs.size()) +
                         " were given; use --out-dir DIR for several");
    const ParameterValues values = settings.values();

    // Check every input and output before writing anything.
    std::vector<Job> work;
    for (const auto& input : inputs) {
        auto reader = std::make_unique<AudioReader>(input);
        if (reader->channels() != 1 && reader->channels() != 2)
            throw UsageError(input + ": has " + std::to_string(reader->channels()) +
                             " channels; only mono and stereo files can be processed (split "
                             "or downmix it first)");
        if (reader->sample_rate() <= 0 || reader->sample_rate() > 768000)
            throw UsageError(input + ": sample rate " + std::to_string(reader->sample_rate()) +
                             " Hz is outside 1 to 768000 Hz");
        work.push_back({std::move(reader), ""});
    }
    if (have_out_dir)
        make_directory(out_dir);
    for (auto& job : work) {
        const std::string target =
            have_out_file ? out_file : out_dir + "/" + stem_of(job.reader->path()) + ".wav";
        float_output_format(target);
        job.target = canonical_target(target);
        for (const auto& input : inputs)
            if (same_file(job.target, input))
                throw UsageError(target + ": would overwrite the input " + input +
                                 "; choose another output name or folder");
    }
    for (std::size_t a = 0; a < work.size(); ++a)
        for (std::size_t b = a + 1; b < work.size(); ++b)
            if (work[a].target == work[b].target)
                throw UsageError(work[a].reader->path() + " and " + work[b].reader->path() +
                                 " would both be written to " + work[a].target +
                                 "; process them into different folders");

    remove_temporaries_on_interrupt();
    std::int64_t total = 0;
    for (const auto& job : work)
        total += std::max<std::int64_t>(0, job.reader->frames());

    std::atomic<std::int64_t> progress{0};
    std::atomic<std::size_t> next{0}, finished{0};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    auto worker = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < work.size();) {
            try {
                process_file(*work[index].reader, work[index].target, values, block, &progress);
            } catch (const std::exception& e) {
                std::lock_guard lock(errors_mutex);
                errors.emplace_back(e.what());
            }
            work[index].reader.reset();
            finished.fetch_add(1);
        }
    };
    const std::size_t thread_count = std::min<std::size_t>(jobs, work.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < thread_count; ++t)
        threads.emplace_back(worker);

    // The calling thread works too; a bar appears only for work long enough to watch.
    ProgressBar bar(total);
    const auto start = std::chrono::steady_clock::now();
    std::thread watcher;
    std::atomic<bool> all_done{false};
    watcher = std::thread([&] {
        while (!all_done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(700))
                bar.show(progress.load(), finished.load(), work.size());
        }
    });
    worker();
    for (auto& thread : threads)
        thread.join();
    all_done = true;
    watcher.join();
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(700))
        bar.show(progress.load(), finished.load(), work.size());
    bar.finish();

    for (const auto& error : errors)
        std::fprintf(stderr, "kelvane process: %s\n", error.c_str());
    return errors.empty() ? 0 : 1;
}

const Registration registration{
    {"process", "IN... (-o OUT | --out-dir DIR) [--set SYMBOL=VALUE]... [--preset NAME]",
     "process mono or stereo audio files", run}};

} // namespace
} // namespace kelvane::cli
