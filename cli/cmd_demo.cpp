// kelvane demo [DIR]: synthesises a short piece, runs it through every factory preset and
// prints a table of levels and speed. With --lv2apply the same renders also go through the
// LV2 bundle with lv2apply (found on LV2_PATH) and are compared sample by sample.

#include "cli/audio_file.h"
#include "cli/command.h"
#include "cli/demo_input.h"
#include "cli/paths.h"
#include "cli/process.h"
#include "cli/settings.h"
#include "lv2/uris.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that the child sees the same
// PATH and LV2_PATH.
extern char** environ;

namespace kelvane::cli {
namespace {

constexpr double kRate = 48000.0;
// Also the audio length in both speed columns: 6 seconds rendered in 0.5 seconds shows as 12.0.
constexpr double kSeconds = 6.0;

struct Levels {
    double peak_db;
    double rms_db;
};

// Sizes the buffer from the header's frame count times the channels, then cuts it to what was
// really read, so a short file yields fewer samples and not a tail of zeros.
std::vector<float> read_all(const std::string& path, int& channels) {
    AudioReader reader(path);
    channels = reader.channels();
    std::vector<float> samples(
        static_cast<std::size_t>(std::max<std::int64_t>(0, reader.frames())) * channels);
    const std::int64_t got = reader.read(samples.data(), reader.frames());
    samples.resize(static_cast<std::size_t>(got) * channels);
    return samples;
}

// Full scale 1.0 gives 0 dB and 0.5 gives about -6.02. Silence gives minus infinity without taking
// the logarithm of zero.
double to_db(double value) {
    return value > 0.0 ? 20.0 * std::log10(value) : -INFINITY;
}

// Treats the samples of all channels as one set. For {0.5, -0.5} both peak and RMS are 0.5, about
// -6.02 dB. The sum is kept in double so that many small squares are not lost to float rounding.
Levels levels_of(const std::vector<float>& samples) {
    double peak = 0.0, sum = 0.0;
    for (float s : samples) {
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
        sum += static_cast<double>(s) * s;
    }
    // The empty case is handled apart to avoid dividing zero by zero.
    return {to_db(peak), to_db(samples.empty() ? 0.0 : std::sqrt(sum / samples.size()))};
}

// Runs a program and waits for it; returns its exit status, or -1 if it could not start.
int run_program(const std::vector<std::string>& args) {
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn. The closing null marks the end of the list, as posix_spawnp requires.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child starts with no signal blocked (this process blocks the interrupt signals).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Looks the program up on PATH when its name has no slash. Failure comes back as the return
    // value, not through errno.
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal has no exit status, so it also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Parses the arguments, prepares the folder, writes the input piece, then renders and measures it
// once per preset, printing a table row as each one finishes. If several folders are given, the
// last one wins.
int run(int argc, char** argv) {
    std::string dir = "demo-out";
    bool with_lv2apply = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("usage: kelvane demo [DIR] [--lv2apply]\n"
                        "Writes DIR/input.wav (a short synthesised piece) and DIR/<preset>.wav for "
                        "every factory preset\n(default DIR: demo-out), then prints peak, RMS and "
                        "speed. --lv2apply also renders each preset\nwith lv2apply on the "
                        "Kelvane.lv2 bundle found on LV2_PATH and compares the samples.\n");
            return 0;
        } else if (arg == "--" && i + 1 < argc) {
            // Takes the next argument as the folder even if it starts with a dash. A final "--"
            // with nothing after it falls through to the unknown option error.
            dir = argv[++i];
        } else if (arg == "--lv2apply") {
            // Must be tested before the general dash check below, which would reject it.
            with_lv2apply = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option \"" + std::string(arg) +
                             "\"; run \"kelvane demo --help\"");
        } else {
            dir = arg;
        }
    }
    struct stat st {};
    // A folder that does not exist yet cannot be checked itself, so its parent is checked, where
    // mkdir will have to create it.
    if (::stat(dir.c_str(), &st) != 0)
        check_writable_folder(folder_of(dir), dir);
    else
        check_writable_folder(dir, dir);
    // An existing folder is fine, so the demo can be run again into the same place. mkdir creates
    // one level only, so the parent must already exist.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw UsageError(dir + ": cannot create the folder (" + std::strerror(errno) + ")");

    remove_temporaries_on_interrupt();
    const std::string input = dir + "/input.wav";
    {
        // Samples are interleaved stereo, so the frame count is half the sample count: 8 floats
        // are 4 frames. The commit must come before the preset loop, because the file has its
        // final name only from then on.
        const auto samples = synthesize_demo_input(2, kRate, kSeconds);
        AtomicAudioWriter writer(input, 2, static_cast<int>(kRate));
        writer.write(samples.data(), static_cast<std::int64_t>(samples.size() / 2));
        writer.commit();
    }

    std::printf("demo input: %s (%.0f s, stereo, %.0f Hz)\n\n", input.c_str(), kSeconds, kRate);
    std::printf("%-18s %10s %10s %12s", "preset", "peak dBFS", "RMS dBFS", "x real time");
    if (with_lv2apply)
        std::printf(" %14s %12s", "lv2apply x rt", "max |diff|");
    std::printf("\n");

    bool all_match = true;
    for (const auto& preset : kFactoryPresets) {
        const std::string output = dir + "/" + preset.symbol + ".wav";
        // The timed span covers opening the input, rendering and writing the output; reading the
        // result back for the levels comes after it.
        const auto start = std::chrono::steady_clock::now();
        {
            // A reader only moves forward, so each preset opens the input afresh.
            AudioReader reader(input);
            process_file(reader, output, preset.values, kDefaultBlock);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int channels = 0;
        const auto rendered = read_all(output, channels);
        const Levels levels = levels_of(rendered);
        std::printf("%-18s %10.2f %10.2f %12.1f", preset.symbol, levels.peak_db, levels.rms_db,
                    kSeconds / seconds);

        if (with_lv2apply) {
            const std::string host_output = dir + "/" + preset.symbol + ".lv2apply.wav";
            std::vector<std::string> args = {"lv2apply", "-i", input, "-o", host_output};
            // Passes every parameter by symbol, including those at their defaults, so the host
            // renders with the preset's whole set of values and does not depend on the plugin's
            // own defaults.
            for (const auto& spec : kParameterTable) {
                args.insert(args.end(),
                            {"-c", spec.symbol, number_text(preset.values[spec.identifier])});
            }
            args.push_back(KELVANE_STEREO_URI);
            const auto host_start = std::chrono::steady_clock::now();
            const int status = run_program(args);
            const double host_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start)
                    .count();
            // The row is already half printed, so it is ended before the error is thrown.
            if (status != 0) {
                std::printf("\n");
                throw RuntimeError("lv2apply failed (status " + std::to_string(status) +
                                   "); is Kelvane.lv2 on LV2_PATH?");
            }
            int host_channels = 0;
            const auto host = read_all(host_output, host_channels);
            // Different sample counts start at infinity, which no later maximum can lower, so the
            // row shows inf and the match fails. Otherwise the result is the largest absolute gap
            // between samples at the same position.
            double diff = host.size() == rendered.size() ? 0.0 : INFINITY;
            for (std::size_t i = 0; i < host.size() && i < rendered.size(); ++i)
                diff = std::max(diff, static_cast<double>(std::fabs(host[i] - rendered[i])));
            // The test is for exactly zero: a gap of 1e-7 in one preset is enough to clear the
            // flag for the whole run.
            all_match = all_match && diff == 0.0;
            std::printf(" %14.1f %12.3g", kSeconds / host_seconds, diff);
        }
        std::printf("\n");
    }
    std::printf("\nx real time: seconds of audio per second of work, file reading and writing "
                "included%s\n",
                with_lv2apply ? "; for lv2apply the whole run, start-up and plugin discovery too"
                              : "");
    std::printf("files: %s/\n", dir.c_str());
    if (with_lv2apply) {
        std::printf(all_match ? "lv2apply and kelvane process give identical samples\n"
                              : "lv2apply and kelvane process DIFFER\n");
        // A mismatch is not thrown as an error, but the exit status 1 lets a script notice it.
        return all_match ? 0 : 1;
    }
    return 0;
}

// Nothing here calls run() directly; this object, constructed at program start, passes it on
// together with the command's name and help texts.
const Registration registration{
    {"demo", "[DIR] [--lv2apply]", "render a synthesised piece through every preset", run}};

} // namespace
} // namespace kelvane::cli
