// jalv (console) loads each plugin on a dummy JACK server that this test starts and stops,
// runs it for a few seconds and exits cleanly. Every process is ended by its own pid.
// e2e-lock: jackd

#include "tests/e2e/jack_server.h"
#include "tests/e2e/subprocess.h"

#include <gtest/gtest.h>

#include <thread>

using kelvane::test::ChildProcess;

namespace {

using namespace std::chrono_literals;

TEST(Jalv, LoadsAndRunsBothPluginsOnADummyJackServer) {
    kelvane::test::DummyJackServer jackd("e2e");
    ASSERT_TRUE(jackd.ready()) << jackd.log();
    std::vector<std::string> env = jackd.client_env();
    env.push_back("LV2_PATH=" KELVANE_LV2_PATH);

    for (const char* uri : {"urn:quillora:kelvane#stereo", "urn:quillora:kelvane#mono"}) {
        SCOPED_TRACE(uri);
        ChildProcess jalv({"jalv", "-n", jackd.name() + "-client", uri}, env);
        ASSERT_GT(jalv.pid(), 0);
        std::this_thread::sleep_for(3s);
        EXPECT_TRUE(jalv.running()) << jalv.output();
        jalv.close_stdin(); // the console host quits at the end of its input
        const auto result = jalv.wait(15s);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("ring_tone = 100"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("rror"), std::string::npos) << result.out;
    }

    ASSERT_TRUE(jackd.running()) << "the server survived both plugins\n" << jackd.log();
    const auto stopped = jackd.stop();
    EXPECT_FALSE(stopped.timed_out) << stopped.out;
}

} // namespace
