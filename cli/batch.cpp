/*
 * Runs the jobs on a pool of threads that draw job numbers from one shared counter, with the
 * calling thread as one of the workers. A separate watcher thread reads the progress counters and
 * redraws the bar. Failures are collected under a mutex and do not stop the other jobs. Messages
 * and the exit status are worked out only after every thread has been joined.
 */
#include "cli/batch.h"

#include "cli/audio_file.h"
#include "cli/command.h"
#include "cli/process.h"
#include "cli/progress_bar.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace kelvane::cli {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(700); // no bar for shorter work
constexpr auto kRedraw = std::chrono::milliseconds(100);

// The lines to show once the file is done: how its length was found, what clipped.
std::vector<std::string> run_job(const FileJob& job, const ParameterValues& values,
                                 std::uint32_t block, std::atomic<std::int64_t>* progress,
                                 const MotionOptions& motion) {
    AudioReader reader(job.input);
    // The job carries the channel count and rate its input had when it was planned, so an input
    // that no longer matches them is refused before any rendering.
    if (reader.channels() != job.channels || reader.sample_rate() != job.sample_rate)
        throw UsageError(reader.path() + ": changed since it was checked; run again");
    const FileReport report =
        process_file(reader, job.target, values, block, progress, job.format, &motion);
    std::vector<std::string> notes;
    if (!report.note.empty())
        notes.push_back(report.note);
    if (report.clipped > 0)
        notes.push_back(clipping_report(job.input,
                                        job.target == kStandardStream ? "stdout" : job.target,
                                        values, block, report.clipped, &motion));
    return notes;
}

} // namespace

int run_batch(const std::vector<FileJob>& jobs, const ParameterValues& values, std::uint32_t block,
              std::uint32_t threads, const MotionOptions& motion, bool quiet) {
    remove_temporaries_on_interrupt();
    std::int64_t total = 0;
    // A negative frame count adds nothing, so it cannot lower the total for the other files.
    for (const auto& job : jobs)
        total += std::max<std::int64_t>(0, job.frames);

    std::atomic<std::int64_t> progress{0};
    std::atomic<std::size_t> next{0}, finished{0};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    // Sized before the threads start and never resized: each worker writes only the slot of its
    // own job, so no lock is needed.
    std::vector<std::vector<std::string>> notes(jobs.size());
    bool damaged_input = false, broken_pipe = false;
    auto worker = [&] {
        // fetch_add gives each index to one thread only. Each thread stops on drawing its first
        // index past the end.
        for (std::size_t index; (index = next.fetch_add(1)) < jobs.size();) {
            try {
                notes[index] = run_job(jobs[index], values, block, &progress, motion);
            } catch (const BrokenPipe&) {
                // A closed output only sets the flag, which is why it ends without a message.
                std::lock_guard lock(errors_mutex);
                broken_pipe = true;
            } catch (const std::exception& e) {
                std::lock_guard lock(errors_mutex);
                errors.emplace_back(e.what());
                damaged_input = damaged_input || dynamic_cast<const UsageError*>(&e) != nullptr;
            }
            // Failed jobs count as finished too.
            finished.fetch_add(1);
        }
    };
    const std::size_t thread_count = std::min<std::size_t>(threads, jobs.size());
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker: 8 threads for 3 jobs give a count of 3
    // and a pool of 2.
    for (std::size_t t = 1; t < thread_count; ++t)
        pool.emplace_back(worker);

    // The calling thread works too; a watcher draws the bar.
    ProgressBar bar(quiet ? 0 : total);
    const auto start = std::chrono::steady_clock::now();
    auto long_enough = [&] { return std::chrono::steady_clock::now() - start > kQuietStart; };
    std::atomic<bool> all_done{false};
    std::thread watcher([&] {
        while (!all_done.load()) {
            std::this_thread::sleep_for(kRedraw);
            if (long_enough())
                bar.show(progress.load(), finished.load(), jobs.size());
        }
    });
    worker();
    for (auto& thread : pool)
        thread.join();
    // Set only once the workers are joined. The watcher may be asleep, so its join can take about
    // one redraw interval, and after it only this thread uses the bar.
    all_done = true;
    watcher.join();
    // The watcher can leave after a draw that missed the last counts, so they are drawn once more.
    if (long_enough())
        bar.show(progress.load(), finished.load(), jobs.size());
    bar.finish();

    if (!quiet)
        for (const auto& lines : notes)
            for (const auto& line : lines)
                std::fprintf(stderr, "kelvane process: %s\n", line.c_str());
    for (const auto& error : errors)
        std::fprintf(stderr, "kelvane process: %s\n", error.c_str());
    // A closed output decides the status only when nothing else failed. Otherwise a single
    // UsageError among several failures is enough for 2.
    if (errors.empty())
        return broken_pipe ? 1 : 0;
    return damaged_input ? 2 : 1;
}

} // namespace kelvane::cli
