// The child-process helper the end-to-end tests run their servers with: a long-lived child
// whose output nobody reads for a while must not stop at a full pipe.

#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kelvane::test::ChildProcess;
using kelvane::test::Output;

// Writes `bytes` x's, then leaves a mark; the parent does not read meanwhile.
bool finishes_unread(Output output, std::size_t bytes, std::string* collected) {
    const kelvane::test::TempDir dir("kelvane-subprocess");
    const std::string mark = dir / "done";
    ChildProcess child(
        {"sh", "-c", "head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' x; : > " + mark},
        {}, output);
    bool finished = false;
    for (int i = 0; i < 100 && !finished; ++i, std::this_thread::sleep_for(20ms))
        finished = std::filesystem::exists(mark);
    *collected = child.wait(10s).out;
    return finished;
}

TEST(ChildProcess, MemoryOutputLetsAChildWriteMoreThanAPipeHoldsWhileNobodyReads) {
    std::string out;
    EXPECT_TRUE(finishes_unread(Output::memory, 1 << 20, &out));
    EXPECT_EQ(out, std::string(1 << 20, 'x'));
    // The fault it guards against: the same child on a pipe waits for a reader.
    EXPECT_FALSE(finishes_unread(Output::pipe, 1 << 20, &out));
    EXPECT_EQ(out, std::string(1 << 20, 'x')); // wait() reads it all once it does read
}

} // namespace
