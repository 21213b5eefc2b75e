// The generated bundle as LV2 tools read it.

#include "engine/parameters.h"
#include "engine/presets.h"
#include "tests/e2e/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>

using kelvane::test::run_process;

namespace {

// Checks the generated bundle with two outside tools, lv2_validate and lv2info, by searching the
// text they print. The first test collects the bundle's Turtle files, passes them all to the
// validator in one run and filters its output before looking for complaints. The second asks for
// each plugin by URI and compares the listing with the engine's own parameter and preset tables,
// so an entry added there is expected in the bundle too.
std::vector<std::string> bundle_ttl_files() {
    std::vector<std::string> files;
    if (DIR* d = ::opendir(KELVANE_LV2_BUNDLE_DIR)) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The length test keeps the subtraction from wrapping on short names such as "." and
            // leaves out a bare ".ttl"; "kelvane.ttl" has 11 characters, so the last four start at
            // 7.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".ttl")
                files.push_back(std::string(KELVANE_LV2_BUNDLE_DIR) + "/" + name);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting gives the validator the same command line every time.
    std::sort(files.begin(), files.end());
    return files;
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Lv2Bundle, ValidatesWithoutErrorsOrWarnings) {
    const auto files = bundle_ttl_files();
    ASSERT_GE(files.size(), 3u) << "manifest, plugins and presets";
    std::vector<std::string> args = {"lv2_validate"};
    args.insert(args.end(), files.begin(), files.end());
    const auto result = run_process(args);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Found 0 errors"), std::string::npos) << result.out;
    // The validator skips some of the LV2 vocabulary files installed under /usr/lib/lv2; that note
    // is not ours.
    std::string ours;
    // Walks the output line by line. For "a\nb" start goes 0, 2, 3: the last line has no newline,
    // so substr clamps its huge count and start jumps to the size.
    for (std::size_t start = 0; start < result.out.size();) {
        const auto end = result.out.find('\n', start);
        const std::string line = result.out.substr(start, end - start);
        if (line.find("Skipping file /usr/lib/lv2/") == std::string::npos)
            ours += line + "\n";
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    EXPECT_EQ(lower(ours).find("warn"), std::string::npos) << ours;
    // The colon matters: the summary "Found 0 errors" is still in this text and would match a
    // plain "error".
    EXPECT_EQ(lower(ours).find("error:"), std::string::npos) << ours;
}

TEST(Lv2Bundle, HostsSeeBothPluginsWithEveryControlAndPreset) {
    for (const char* uri : {"urn:quillora:kelvane#stereo", "urn:quillora:kelvane#mono"}) {
        SCOPED_TRACE(uri);
        const auto info = run_process({"lv2info", uri}, {"LV2_PATH=" KELVANE_LV2_PATH});
        ASSERT_EQ(info.status, 0) << info.out;
        // The label's run of spaces is part of the match, so it has to agree with lv2info's column
        // layout.
        for (const auto& spec : kParameterTable)
            EXPECT_NE(info.out.find(std::string("Symbol:      ") + spec.symbol), std::string::npos)
                << spec.symbol;
        EXPECT_NE(info.out.find("Designation: http://lv2plug.in/ns/lv2core#enabled"),
                  std::string::npos);
        EXPECT_NE(info.out.find("Scale Points:"), std::string::npos);
        for (const auto& preset : kFactoryPresets)
            EXPECT_NE(info.out.find(preset.name), std::string::npos) << preset.name;
    }
}

} // namespace
