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

} // namespace
