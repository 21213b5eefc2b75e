/*
 * Turns the arguments of `kelvane process` into a request and then into a list of jobs, one per
 * input. parse_process_arguments() settles what the command line alone can show: known options,
 * number ranges and combinations that contradict each other. plan_jobs() takes that request to the
 * disk: it opens the inputs, derives an output name and format for each, and rejects targets that
 * collide with an input or with one another. The --out-dir folder is made as its last step, so a
 * request refused by these checks leaves no new folder behind.
 */
#include "cli/process_options.h"

#include "cli/audio_file.h"
#include "cli/command.h"
#include "cli/paths.h"
#include "cli/process.h"
#include "engine/parameters.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvane::cli {
namespace {

// The 4096 under --block repeats kDefaultBlock as text, so the two must change together.
constexpr const char* kUsage =
    "usage: kelvane process IN... (-o OUT | --out-dir DIR) [--set SYMBOL=VALUE]...\n"
    "                       [--preset NAME|FILE] [-b 16|24|32] [-t TYPE] [-q] [--block N]\n"
    "                       [-j N] [--] [IN...]\n"
    "Processes mono or stereo audio files (WAV, FLAC, AIFF, OGG, MP3) at the input's rate.\n"
    "The output's extension picks its format: .wav .w64 .rf64 .aiff .caf (32-bit float unless\n"
    "-b), .flac (24-bit unless -b), .ogg (Vorbis), .opus, .mp3. --out-dir writes\n"
    "DIR/<input name>.wav for each input. IN - reads standard input; -o - writes standard\n"
    "output (WAV unless -t), once the whole file is done.\n"
    "  --set SYMBOL=VALUE  a parameter (\"kelvane params\"): a decimal number, or for a menu a\n"
    "                      label or an index\n"
    "  --preset NAME|FILE  start from a factory preset or one of yours (\"kelvane presets\"),\n"
    "                      or a preset file\n"
    "  -b 16|24|32         sample width of WAV, AIFF, CAF, W64, RF64 (32 is float) and FLAC\n"
    "                      (16 or 24); integer widths clip at full scale, without dither\n"
    "  -t TYPE             the format of -o - by its extension: wav, flac, ogg, opus, mp3 ...\n"
    "  -q                  no progress bar and no notes (clipping, lengths read to the end)\n"
    "  --block N           frames per render call (default 4096)\n"
    "  -j N                files processed at once (default: the number of cores)\n"
    "  --                  every argument after it is an input, even one starting with -\n"
    // A moving render.
    "  --automate SYMBOL=T:V[,T:V...]\n"
    "                      set a parameter to V at T seconds, for each point; it glides there\n"
    "                      over the smoothing time (repeat the option for other parameters)\n"
    "  --midi FILE.mid     play a Standard MIDI File's notes and pitch bends into the effect\n"
    "                      (key_follow=On), following its tempo map\n"
    "  --tempo BPM         the song's tempo for lfo_sync (default: the MIDI file's, else 120);\n"
    "                      with --midi, its notes are placed at this tempo instead\n"
    "  --carrier FILE      the sidechain (carrier_source=Sidechain): the input's rate and\n"
    "                      channels; silence after its end\n";

constexpr std::uint32_t kMostJobs = 256;

// Refuses an output that exists and is not a regular file (a device node, a FIFO, a socket):
// renaming over it would replace it, and writing into it is no file at all.
void check_not_special(const std::string& path) {
    // stat() follows links, so a link to a device is refused as well. A path that does not exist
    // passes, and a folder is left to check_not_a_folder().
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw UsageError(path + ": exists and is " +
                         (S_ISFIFO(st.st_mode)   ? "a FIFO"
                          : S_ISSOCK(st.st_mode) ? "a socket"
                                                 : "a device") +
                         ", not a file; name a file, or write to standard output with -o -");
}

// Removes just the last extension: "take.tar.gz" gives "take.tar". A name whose only dot comes
// first, such as ".wav", is kept whole, as its stem would be empty.
std::string stem_of(const std::string& path) {
    if (path == kStandardStream)
        return "stdin";
    const std::string base = file_name_of(path);
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The absolute form of a path whose folder exists (the file itself need not).
std::string canonical_target(const std::string& path) {
    // Resolves the folder alone, because the file may not exist yet and realpath() would then
    // fail. Links, "." and ".." in the folder are resolved, so two spellings of one place give the
    // same string, which the duplicate test in plan_jobs() depends on.
    const std::string dir = folder_of(path);
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr)
        throw UsageError(path + ": the folder " + dir + " does not exist");
    return std::string(resolved) + "/" + file_name_of(path);
}

// Checks --out-dir without creating anything: every existing part is a folder, and the
// nearest existing one can take new folders. Returns whether the whole folder exists.
bool check_out_dir(const std::string& dir) {
    // Holds the last part found to exist. It starts at the root or the current folder, for the
    // case that the very first part is missing.
    std::string parent = dir.starts_with('/') ? "/" : ".";
    // Walks growing prefixes that end at a slash or at the end: "a/b/c" is tested as "a", "a/b"
    // and "a/b/c". Starting at 1 keeps a leading slash from producing an empty prefix.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/')
            continue;
        const std::string part = dir.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0) {
            // Just ENOENT means a part still to be made; another error, such as a refused
            // permission, says nothing about existence and is reported.
            if (errno != ENOENT)
                throw UsageError("--out-dir " + dir + ": " + part + ": " + std::strerror(errno));
            // Adding an entry to a folder takes both write and search permission. The walk can end
            // here, since nothing below a missing part exists.
            if (::access(parent.c_str(), W_OK | X_OK) != 0)
                throw UsageError("--out-dir " + dir + ": cannot create it in " + parent + " (" +
                                 std::strerror(errno) + "); choose a folder you can write to");
            return false;
        }
        if (!S_ISDIR(st.st_mode))
            throw UsageError("--out-dir " + dir + ": " + part + " exists and is not a folder");
        parent = part;
    }
    return true;
}

void make_directory(const std::string& dir) {
    // Create missing parents one level at a time.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/')
            continue;
        const std::string part = dir.substr(0, at);
        // EEXIST is passed over because parents that already exist go through this loop too. The
        // process's umask narrows the 0777.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            throw UsageError("--out-dir " + dir + ": cannot create it (" + std::strerror(errno) +
                             ")");
    }
}

// Refuses channel counts other than 1 and 2, which is also what the renderer's two planes can
// hold.
FileJob check_input(const std::string& input) {
    const AudioReader reader(input);
    if (reader.channels() != 1 && reader.channels() != 2)
        throw UsageError(input + ": has " + std::to_string(reader.channels()) +
                         " channels; only mono and stereo files can be processed (split "
                         "or downmix it first)");
    if (reader.sample_rate() <= 0 || reader.sample_rate() > kHighestSampleRate)
        throw UsageError(input + ": sample rate " + std::to_string(reader.sample_rate()) +
                         " Hz is outside 1 to " + number_text(kHighestSampleRate) + " Hz");
    // The reader gives the largest 64-bit value for a length it cannot tell. It becomes 0 here,
    // which check_motion_for() takes as unknown and so skips its time checks.
    const bool length_known = reader.frames() != std::numeric_limits<std::int64_t>::max();
    // The empty target and the format 0 are placeholders that plan_jobs() fills in.
    return {input, "", reader.channels(), reader.sample_rate(), length_known ? reader.frames() : 0,
            0};
}

} // namespace

// Walks argv once, then tests the combinations, so the order in which options are given does not
// matter to those tests. The settings and motion parsers advance i themselves when they accept an
// option, which is why their branches are empty.
std::optional<ProcessRequest> parse_process_arguments(int argc, char** argv) {
    ProcessRequest request;
    request.block = kDefaultBlock;
    // hardware_concurrency() may return 0 when the number is not known, so at least one job is
    // kept.
    request.jobs = std::max(1u, std::thread::hardware_concurrency());
    SettingsParser settings;
    MotionParser motion;
    bool only_inputs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument whatever it looks like and advances i past it: "-o -b" makes
        // "-b" the output name.
        auto value = [&](std::string_view option) -> std::string {
            if (i + 1 >= argc)
                throw UsageError(std::string(option) + " needs a value");
            return argv[++i];
        };
        // Tested first, so that after -- nothing is read as an option. A lone - is an input rather
        // than an option, before or after --.
        if (only_inputs || arg == "-" || !arg.starts_with('-')) {
            request.inputs.emplace_back(arg);
        } else if (arg == "-b" || arg == "--bits") {
            // This bounds the number alone. The width goes to output_format() in plan_jobs(),
            // where the target, channels and rate are known too.
            request.bits = static_cast<int>(parse_count("-b", value(arg), 1, 64));
        } else if (arg == "-t" || arg == "--type") {
            request.type = value(arg);
        } else if (arg == "-q" || arg == "--quiet") {
            request.quiet = true;
        } else if (arg == "--") {
            only_inputs = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s", kUsage);
            // Returns at once, so arguments after --help are not examined, and the empty result
            // tells the caller there is nothing to process.
            return std::nullopt;
        } else if (settings.consume(argc, argv, i)) {
        } else if (motion.consume(argc, argv, i)) {
        } else if (arg == "-o" || arg == "--output") {
            request.out_file = value(arg);
        } else if (arg == "--out-dir") {
            request.out_dir = value(arg);
        } else if (arg == "--block") {
            request.block = parse_count("--block", value(arg), 1, kLargestBlock);
        } else if (arg == "-j" || arg == "--jobs") {
            request.jobs = parse_count("-j", value(arg), 1, kMostJobs);
        } else {
            throw UsageError("unknown option \"" + std::string(arg) +
                             "\"; run \"kelvane process --help\" (an input whose name starts "
                             "with - goes after --)");
        }
    }
    if (request.inputs.empty())
        throw UsageError("no input files; run \"kelvane process --help\"");
    // Equal answers mean both or neither were given, so exactly one of the two gets through. Later
    // code relies on this when it reads out_dir because out_file is empty.
    if (request.out_file.has_value() == request.out_dir.has_value())
        throw UsageError("give either -o OUT (one input) or --out-dir DIR");
    if (std::count(request.inputs.begin(), request.inputs.end(), kStandardStream) > 1)
        throw UsageError("- is given more than once; standard input can be read only once");
    // An empty out_file also differs from kStandardStream, so -t together with --out-dir is
    // refused too.
    if (!request.type.empty() && request.out_file != kStandardStream)
        throw UsageError("-t " + request.type +
                         " names the format of -o -; a file's extension names its own");
    if (request.out_file == kStandardStream && ::isatty(STDOUT_FILENO))
        throw UsageError("-o -: standard output is a terminal; redirect it (-o - > out.wav) or "
                         "pipe it into another program");
    if (request.out_file && request.inputs.size() > 1)
        throw UsageError("-o takes one input, but " + std::to_string(request.inputs.size()) +
                         " were given; use --out-dir DIR for several");
    request.values = settings.values();
    request.motion = motion.options();
    return request;
}

// Checks in stages: the inputs, the output folder, each job's target, then the targets against
// each other. Until make_directory() at the end, these steps only look at the disk.
std::vector<FileJob> plan_jobs(const ProcessRequest& request) {
    std::vector<FileJob> jobs;
    for (const auto& input : request.inputs)
        jobs.push_back(check_input(input));

    // True for -o as well, because no folder is made for it: the target's folder must already be
    // there. False means --out-dir still has to be created, so the tests that need a real folder
    // are put off.
    const bool folder_exists = !request.out_dir || check_out_dir(*request.out_dir);
    for (auto& job : jobs) {
        const std::string target = request.out_file
                                       ? *request.out_file
                                       : *request.out_dir + "/" + stem_of(job.input) + ".wav";
        if (target != kStandardStream) {
            check_not_a_folder(target);
            check_not_special(target);
        }
        // Done before the branch for standard output, because that job needs a format as well;
        // there the type from -t is what can name it.
        job.format =
            output_format(target, request.type, request.bits, job.channels, job.sample_rate).format;
        if (target == kStandardStream) {
            job.target = target;
            continue;
        }
        if (folder_exists)
            check_writable_folder(folder_of(target), target);
        // In a folder still to be made, no target can be an input or an existing file.
        job.target = folder_exists ? canonical_target(target) : target;
        // The target is held against every input, not just its own, since writing one output could
        // otherwise destroy an input that is still waiting.
        for (const auto& input : request.inputs)
            if (same_file(job.target, input))
                throw UsageError(target + ": would overwrite the input " + input +
                                 "; choose another output name or folder");
        check_motion_for(request.motion, job.input, job.channels, job.sample_rate, job.frames,
                         job.target);
    }
    // Inputs "a/x.wav" and "b/x.flac" both become "x.wav" under --out-dir and are caught here.
    // Comparing strings is enough: targets in an existing folder are in absolute form, and those
    // in a folder still to be made share the same prefix.
    for (std::size_t a = 0; a < jobs.size(); ++a)
        for (std::size_t b = a + 1; b < jobs.size(); ++b)
            if (jobs[a].target == jobs[b].target)
                throw UsageError(jobs[a].input + " and " + jobs[b].input +
                                 " would both be written to " + jobs[a].target +
                                 "; process them into different folders");
    if (!folder_exists)
        make_directory(*request.out_dir);
    return jobs;
}

} // namespace kelvane::cli
