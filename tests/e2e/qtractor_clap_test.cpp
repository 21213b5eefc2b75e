// Qtractor's out-of-process plug-in scanner (Debian's qtractor) finds both CLAPs: stereo 2:2
// and mono 1:1, a MIDI input, every control plus the bypass, with an editor.

#include "tests/e2e/subprocess.h"

#include <gtest/gtest.h>

#include "engine/parameters.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The fields of the scanner's one line for a file: type|name|audio|midi|controls|flags|path|..
std::vector<std::string> scan(const std::string& file) {
    // The scanner reads "TYPE:file" requests from its standard input.
    const auto result = kelvane::test::run_process(
        {"sh", "-c",
         "printf 'CLAP:%s\\n' \"$0\" | /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan",
         file},
        {"QT_QPA_PLATFORM=offscreen"}, 30s);
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CLAP|", 0) != 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(field);
        return fields;
    }
    ADD_FAILURE() << "no CLAP line from the scanner:\n" << result.out;
    return {};
}

TEST(QtractorScanner, FindsBothClapsWithTheirPortsAndControls) {
    struct Expected {
        const char* file;
        const char* name;
        const char* audio;
    };
    for (const Expected& e : {Expected{"Kelvane.clap", "Kelvane", "2:2"},
                              Expected{"KelvaneMono.clap", "Kelvane Mono", "1:1"}}) {
        SCOPED_TRACE(e.file);
        const auto fields = scan(std::string(KELVANE_FORMATS_BIN) + "/" + e.file);
        ASSERT_GE(fields.size(), 7u);
        EXPECT_EQ(fields[1], e.name);
        EXPECT_EQ(fields[2], e.audio);
        EXPECT_EQ(fields[3], "1:0"); // the note input for key follow, no MIDI out
        // Every control and the bypass in, the two meters out.
        EXPECT_EQ(fields[4], std::to_string(kNumberOfParameters + 1) + ":2");
        EXPECT_NE(fields[5].find("GUI"), std::string::npos);
    }
}

} // namespace
