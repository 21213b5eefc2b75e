// Who made the plugin and under which licence, as hosts' plugin browsers read it: lilv's author
// (lv2info's Author line) from doap:maintainer, the licence from doap:license.

#include "engine/product.h"
#include "tests/e2e/subprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using kelvane::test::run_process;

namespace {

TEST(Lv2Metadata, HostsShowTheMakerAndTheLicence) {
    std::ifstream in(std::string(KELVANE_LV2_BUNDLE_DIR) + "/kelvane.ttl");
    std::stringstream turtle;
    turtle << in.rdbuf();
    const std::string text = turtle.str();
    for (const char* uri : {"urn:quillora:kelvane#stereo", "urn:quillora:kelvane#mono"}) {
        SCOPED_TRACE(uri);
        const auto info = run_process({"lv2info", uri}, {"LV2_PATH=" KELVANE_LV2_PATH});
        ASSERT_EQ(info.status, 0) << info.out;
        std::smatch author;
        ASSERT_TRUE(std::regex_search(info.out, author, std::regex(R"(Author:\s*(.*))")))
            << info.out;
        EXPECT_EQ(author[1].str(), kelvane::kMakerName);

        // The plugin's own block declares the licence.
        const auto block = text.find(std::string("<") + uri + ">");
        ASSERT_NE(block, std::string::npos);
        const auto end = text.find(" .\n", block);
        EXPECT_NE(text.substr(block, end - block)
                      .find(std::string("doap:license <") + kelvane::kLicenseUri + ">"),
                  std::string::npos);
    }
}

// Simple hosts (lv2apply among them) count every audio input: the published plugins keep
// exactly theirs, and the sidechain pair adds one per channel, marked as the sidechain. The
// events input is optional everywhere.
TEST(Lv2Metadata, OnlyTheSidechainPluginsHaveASidechain) {
    struct Case {
        const char* uri;
        int audio_inputs, sidechains;
    };
    for (const Case& c :
         {Case{"urn:quillora:kelvane#stereo", 2, 0}, Case{"urn:quillora:kelvane#mono", 1, 0},
          Case{"urn:quillora:kelvane#stereo-sidechain", 4, 2},
          Case{"urn:quillora:kelvane#mono-sidechain", 2, 1}}) {
        SCOPED_TRACE(c.uri);
        const auto info = run_process({"lv2info", c.uri}, {"LV2_PATH=" KELVANE_LV2_PATH});
        ASSERT_EQ(info.status, 0) << info.out;
        int audio_inputs = 0, sidechains = 0, optional_events = 0;
        for (std::size_t at = info.out.find("\tPort "); at != std::string::npos;) {
            const std::size_t next = info.out.find("\tPort ", at + 1);
            const std::string port = info.out.substr(at, next - at);
            const bool input = port.find("lv2core#InputPort") != std::string::npos;
            if (input && port.find("lv2core#AudioPort") != std::string::npos)
                ++audio_inputs;
            if (port.find("lv2core#isSideChain") != std::string::npos)
                ++sidechains;
            if (port.find("events_in") != std::string::npos &&
                port.find("lv2core#connectionOptional") != std::string::npos)
                ++optional_events;
            at = next;
        }
        EXPECT_EQ(audio_inputs, c.audio_inputs);
        EXPECT_EQ(sidechains, c.sidechains);
        EXPECT_EQ(optional_events, 1);
    }
}

} // namespace
