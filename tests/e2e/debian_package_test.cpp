// The Debian package as a user gets it: `cpack -G DEB` builds kelvane_<version>_amd64.deb into
// the test's own folder; unpacked there with dpkg -x, its LV2 bundle lists and describes both
// plugins, the VST3 bundles, CLAPs and programs sit where hosts and shells look, both programs
// print the version, both manual pages read, and lintian reports nothing it does not override.

#include "engine/parameters.h"
#include "tests/e2e/subprocess.h"

#include "kelvane/version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using kelvane::test::run_process;

namespace {

using namespace std::chrono_literals;

// One test: building the package takes a few seconds, and every check reads the same one.
TEST(DebianPackage, InstallsEveryFormatWhereHostsLookAndPassesLintian) {
    char pattern[] = "/tmp/kelvane-deb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const auto built = run_process(
        {"cpack", "-G", "DEB", "--config", KELVANE_CPACK_CONFIG, "-B", dir.string()}, {}, 300s);
    ASSERT_EQ(built.status, 0) << built.out;
    const std::string deb = dir.string() + "/kelvane_" KELVANE_VERSION "_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << built.out;
    const std::string root = dir.string() + "/root";
    const auto unpacked = run_process({"dpkg", "-x", deb, root});
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;

    for (const char* file :
         {"usr/lib/lv2/Kelvane.lv2/manifest.ttl", "usr/lib/lv2/Kelvane.lv2/kelvane.so",
          "usr/lib/lv2/Kelvane.lv2/kelvane_ui.so",
          "usr/lib/vst3/Kelvane.vst3/Contents/x86_64-linux/Kelvane.so",
          "usr/lib/vst3/KelvaneMono.vst3/Contents/x86_64-linux/KelvaneMono.so",
          "usr/lib/clap/Kelvane.clap", "usr/lib/clap/KelvaneMono.clap", "usr/bin/kelvane",
          "usr/bin/kelvane-live", "usr/share/doc/kelvane/copyright",
          "usr/share/doc/kelvane/changelog.gz"})
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;

    const std::vector<std::string> lv2 = {"LV2_PATH=" + root + "/usr/lib/lv2"};
    const auto listed = run_process({"lv2ls"}, lv2);
    EXPECT_EQ(listed.out, "urn:quillora:kelvane#mono\nurn:quillora:kelvane#mono-sidechain\n"
                          "urn:quillora:kelvane#stereo\nurn:quillora:kelvane#stereo-sidechain\n");
    const auto info = run_process({"lv2info", "urn:quillora:kelvane#stereo"}, lv2);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Kelvane"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(root + "/usr/lib/lv2/Kelvane.lv2/kelvane_ui.so"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(kParameterTable[RingModFMIndex].name), std::string::npos) << info.out;

    // Stripped binaries and computed library dependencies.
    const auto kind =
        run_process({"file", root + "/usr/bin/kelvane-live", root + "/usr/lib/clap/Kelvane.clap"});
    EXPECT_EQ(kind.out.find("not stripped"), std::string::npos) << kind.out;
    const auto control = run_process({"dpkg-deb", "-f", deb, "Depends", "Recommends", "Section"});
    EXPECT_NE(control.out.find("libc6 (>="), std::string::npos) << control.out;
    EXPECT_NE(control.out.find("libsndfile1"), std::string::npos) << control.out;
    EXPECT_NE(control.out.find("Recommends: libjack-jackd2-0 | libjack0"), std::string::npos)
        << control.out;

    // Both programs print the version; both manual pages read.
    for (const std::string program : {"kelvane", "kelvane-live"}) {
        const auto version = run_process({root + "/usr/bin/" + program, "--version"});
        EXPECT_EQ(version.status, 0) << version.out;
        EXPECT_EQ(version.out, program + " " KELVANE_VERSION "\n");
        const auto page =
            run_process({"man", "-l", root + "/usr/share/man/man1/" + program + ".1.gz"},
                        {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0"});
        EXPECT_EQ(page.status, 0) << page.out;
        // Without a terminal the text comes in overstrike (bold as "S\bS"): read it plain.
        std::string text;
        for (char c : page.out) {
            if (c == '\b' && !text.empty())
                text.pop_back();
            else if (c != '\b')
                text += c;
        }
        EXPECT_NE(text.find("SYNOPSIS"), std::string::npos) << text;
        EXPECT_NE(text.find("Kelvane " KELVANE_VERSION), std::string::npos) << text;
        EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    }

    // Lintian: nothing but what packaging/lintian-overrides explains.
    const auto lint = run_process({"lintian", "--tag-display-limit", "0", deb}, {}, 300s);
    std::string reported;
    std::istringstream lines(lint.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line[1] == ':' &&
            std::string("EWIX").find(line[0]) != std::string::npos)
            reported += line + "\n";
    EXPECT_EQ(reported, "") << lint.out;

    if (!::testing::Test::HasFailure())
        fs::remove_all(dir);
}

} // namespace
