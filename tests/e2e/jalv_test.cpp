// jalv (console) loads each plugin on a dummy JACK server that this test starts and stops,
// runs it for a few seconds and exits cleanly. Every process is ended by its own pid.

#include "tests/e2e/subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using kelvane::test::ChildProcess;

namespace {

using namespace std::chrono_literals;

TEST(Jalv, LoadsAndRunsBothPluginsOnADummyJackServer) {
    // A server name of our own, so parallel runs and a user's server never meet.
    const std::string server = "kelvane-e2e-" + std::to_string(::getpid());
    const std::vector<std::string> env = {"JACK_NO_AUDIO_RESERVATION=1", "JACK_NO_START_SERVER=1",
                                          "JACK_DEFAULT_SERVER=" + server,
                                          "LV2_PATH=" KELVANE_LV2_PATH};
    // -r: no real-time scheduling, which containers and CI machines running as root refuse.
    ChildProcess jackd({"jackd", "-r", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                       env);
    ASSERT_GT(jackd.pid(), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(jackd.running()) << jackd.output();

    for (const char* uri : {"urn:quillora:kelvane#stereo", "urn:quillora:kelvane#mono"}) {
        SCOPED_TRACE(uri);
        std::string output;
        int status = -1;
        // The server may still be settling: one more try after a pause.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ChildProcess jalv({"jalv", "-n", server + "-client", uri}, env);
            ASSERT_GT(jalv.pid(), 0);
            std::this_thread::sleep_for(3s);
            const bool survived = jalv.running();
            jalv.close_stdin(); // the console host quits at the end of its input
            const auto result = jalv.wait(15s);
            output = result.out;
            status = result.status;
            if (survived || output.find("JACK") == std::string::npos)
                break;
            std::this_thread::sleep_for(2s);
        }
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("ring_tone = 100"), std::string::npos) << output;
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    }

    ASSERT_TRUE(jackd.running()) << "the server survived both plugins\n" << jackd.output();
    jackd.signal(SIGTERM);
    const auto stopped = jackd.wait(15s);
    EXPECT_FALSE(stopped.timed_out) << stopped.out;
}

} // namespace
