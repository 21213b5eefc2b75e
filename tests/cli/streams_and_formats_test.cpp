// kelvane process in pipes and into every output format: standard input and output, widths
// and encodings, files whose length is only found by reading them, and the clipping report.

#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvane::test::Audio;
using kelvane::test::read_audio;
using kelvane::test::run_process;
using kelvane::test::write_audio;

namespace {

// Reads raw bytes, with no newline or text conversion. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level only, files and folders alike. The set makes the comparison independent of
// directory order, so a listing taken before a run and one taken after it show anything the run
// left behind, an output folder included.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A shell line with KELVANE standing for the tool.
kelvane::test::ProcessResult shell(std::string line) {
    // The search starts again at the front after every replacement, so the tool's path must not
    // itself hold KELVANE in capitals or the loop would not end. The single quotes keep a path
    // with spaces one word; 7 is the length of the placeholder.
    for (std::size_t at; (at = line.find("KELVANE")) != std::string::npos;)
        line.replace(at, 7, "'" KELVANE_CLI_PATH "'");
    // bash and not sh, because some lines read PIPESTATUS. pipefail is not set, so the status of a
    // pipeline is that of its last command; a test that wants an earlier one has to echo it.
    return run_process({"bash", "-c", line});
}

// A pseudo-terminal's far end, for standard streams that are a terminal.
class Terminal {
public:
    // The far end can be opened only after grantpt and unlockpt have succeeded. If any step fails,
    // name_ stays empty, and that is what a test checks before using it. O_NOCTTY keeps the
    // terminal from becoming the controlling terminal of the test process.
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            name_ = ::ptsname(master_);
    }
    // The near end stays open for the object's lifetime, since closing it hangs up the far end. A
    // Terminal must therefore outlive every command that opens its name.
    ~Terminal() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& name() const { return name_; }

private:
    int master_ = -1;
    std::string name_;
};

// Each test gets its own folder with a stereo in.wav of 0.5 s at 48000 Hz, which is the 24000
// frames several tests expect back. A failed assertion in SetUp skips the test body, so the bodies
// can rely on dir and in.wav.
class StreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path().string();
        ASSERT_TRUE(write_audio(path("in.wav"), kelvane::test::music_like(2, 48000, 0.5)));
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    kelvane::test::ProcessResult kelvane(std::vector<std::string> args) const {
        args.insert(args.begin(), KELVANE_CLI_PATH);
        return run_process(args);
    }

    kelvane::test::TempDir temp{"kelvane-streams"};
    std::string dir;
};

TEST_F(StreamsTest, PipesGiveTheSamplesOfFiles) {
    // The run from file to file comes first and is the reference; the piped run has to reproduce
    // its samples exactly, not within a tolerance.
    ASSERT_EQ(
        kelvane({"process", path("in.wav"), "-o", path("file.wav"), "--preset", "fm_bells"}).status,
        0);
    const auto piped = shell("cd '" + dir +
                             "' && cat in.wav | KELVANE process - -o - --preset fm_bells "
                             "> piped.wav");
    ASSERT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(read_audio(path("piped.wav")).samples, read_audio(path("file.wav")).samples);

    // -t names the format on standard output; --out-dir names a piped input "stdin".
    const auto flac = shell("cd '" + dir +
                            "' && KELVANE process in.wav -o - -t flac -b 16 | KELVANE process - "
                            "--out-dir outs");
    ASSERT_EQ(flac.status, 0) << flac.out;
    // The first run sends FLAC down the pipe, yet the second writes stdin.wav: the name of a piped
    // input brings no extension, and the output is WAV when nothing else is asked for. The 24000
    // frames below show that no length was lost through two pipes.
    EXPECT_EQ(entries(path("outs")), std::set<std::string>{"stdin.wav"});
    EXPECT_EQ(read_audio(path("outs/stdin.wav")).frames(), 24000);
}

TEST_F(StreamsTest, StandardStreamsMisusedAreRefusedBeforeAnythingIsWritten) {
    Terminal terminal;
    ASSERT_FALSE(terminal.name().empty());
    const struct {
        const char* what;
        std::string line;
        const char* message;
    } cases[] = {
        {"stdin twice", "KELVANE process - - --out-dir outs < in.wav", "- is given more than once"},
        {"stdin a terminal", "KELVANE process - -o out.wav < " + terminal.name(),
         "stdin: standard input is a terminal"},
        {"stdout a terminal", "KELVANE process in.wav -o - > " + terminal.name(),
         "-o -: standard output is a terminal"},
        {"-t for a file", "KELVANE process in.wav -o out.wav -t flac", "-t flac names the format"},
        {"unknown -t", "KELVANE process in.wav -o - -t xyz > /dev/null", "-o -: \".xyz\" is not"},
    };
    // Taken once, before any case runs. Neither an out.wav nor an outs folder may appear, so a
    // refusal has to come before the output folder is made.
    const auto before = entries(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = shell("cd '" + dir + "' && " + c.line);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        EXPECT_EQ(entries(dir), before);
    }
}

// Standard output gets the whole file or nothing: a cut input stops the run before any byte.
TEST_F(StreamsTest, DamagedInputWritesNothingToStandardOutput) {
    // PIPESTATUS[1] is the tool, between head (0) and wc (2), and it is read straight after the
    // pipeline because the next command overwrites it. Errors go to a file and are printed last,
    // which fixes the order of the expected text: the byte count, the status, the message.
    const auto result = shell("cd '" + dir +
                              "' && head -c 30000 in.wav | KELVANE process - -o - 2> err.txt | "
                              "wc -c; echo status ${PIPESTATUS[1]}; cat err.txt");
    EXPECT_TRUE(result.out.starts_with("0\nstatus 2\nkelvane process: stdin: the audio stops at"))
        << result.out;
}

TEST_F(StreamsTest, ClosedStandardOutputEndsQuietlyWithStatusOne) {
    // Five seconds are 240000 stereo frames, 960000 bytes even at 16 bits. That is far more than
    // the 64 KiB a Linux pipe holds by default, so the tool is still writing when head leaves
    // after 100 bytes.
    ASSERT_TRUE(write_audio(path("long.wav"), kelvane::test::music_like(2, 48000, 5.0)));
    const auto before = entries(dir);
    const auto result = shell("cd '" + dir +
                              "' && KELVANE process long.wav -o - 2> err.txt | head -c 100 "
                              "> /dev/null; echo status ${PIPESTATUS[0]}");
    // PIPESTATUS[0] is the tool's own status, which head's would otherwise hide. Being killed by
    // SIGPIPE would show as 141 (128 + 13), so a 1 means that the tool saw the failed write and
    // ended by itself.
    EXPECT_EQ(result.out, "status 1\n");
    EXPECT_EQ(bytes_of(path("err.txt")), "");
    // The shell's redirection made err.txt, not the tool, so it has to go before the folder is
    // compared with the earlier listing.
    std::filesystem::remove(path("err.txt"));
    EXPECT_EQ(entries(dir), before);
}

TEST_F(StreamsTest, ExtensionAndWidthChooseTheFormat) {
    // Each format joins a libsndfile container with a sample encoding. The rows without a width
    // pin the defaults, float for WAV and 24 bits for FLAC; e.FLAC shows that the case of the
    // extension does not matter, and i.caf that a width of 32 means float.
    const struct {
        const char* name;
        const char* bits; // nullptr: the default
        int format;
    } cases[] = {
        {"a.wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"b.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"c.aiff", "24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"d.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"e.FLAC", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"f.ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"g.opus", nullptr, SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"h.mp3", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"i.caf", "32", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"process", path("in.wav"), "-o", path(c.name)};
        if (c.bits)
            args.insert(args.end(), {"-b", c.bits});
        const auto result = kelvane(args);
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(kelvane::test::file_format(path(c.name)), c.format);
        const Audio out = read_audio(path(c.name));
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.sample_rate, 48000);
        // Lossy codecs may pad the end to whole packets.
        EXPECT_GE(out.frames(), 24000);
        EXPECT_LE(out.frames(), 24000 + 2048);
    }
}

TEST_F(StreamsTest, IntegerWidthsClipAtFullScaleInsteadOfWrapping) {
    // A full-scale square wave through the dry path alone fills the output to ±1.
    Audio square{1, 48000, {}};
    // Each half of the wave lasts 50 samples. The level of 1.5 is well past full scale, so the
    // integer conversion has to limit it.
    for (int i = 0; i < 4800; ++i)
        square.samples.push_back((i / 50) % 2 ? -1.5f : 1.5f);
    ASSERT_TRUE(write_audio(path("square.wav"), square));
    for (const char* bits : {"16", "24"}) {
        SCOPED_TRACE(bits);
        const auto result =
            kelvane({"process", path("square.wav"), "-o", path("sq.wav"), "-b", bits, "-q", "--set",
                     "dry_mix_level=0", "--set", "wet_mix_level=-80"});
        ASSERT_EQ(result.status, 0) << result.out;
        const Audio out = read_audio(path("sq.wav"));
        ASSERT_EQ(out.frames(), 4800);
        // Steps of 25 look at the first and the middle sample of every half wave. The largest
        // 16-bit value is 32767/32768, about 0.00003 below 1, which the tolerance admits. A
        // wrapped 1.5 would be 49152 - 65536 = -16384, read back as -0.5, and fail.
        for (int i = 0; i < 4800; i += 25)
            EXPECT_NEAR(out.samples[i], (i / 50) % 2 ? -1.0f : 1.0f, 1e-4f) << "frame " << i;
    }
}

TEST_F(StreamsTest, EncodingsThatCannotBeWrittenAreRefusedBeforeRendering) {
    // 96000 Hz is there for the last two cases, where the rate and not the width rules out the
    // encoding.
    ASSERT_TRUE(write_audio(path("hi.wav"), kelvane::test::music_like(1, 96000, 0.1)));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"in.wav", "-o", "@/x.flac", "-b", "8"}, "x.flac: FLAC holds 16 or 24 bits; -b 8"},
        {{"in.wav", "-o", "@/x.flac", "-b", "32"}, "FLAC holds 16 or 24 bits; -b 32"},
        {{"in.wav", "-o", "@/x.wav", "-b", "12"}, "WAV holds 16 or 24 bits or 32-bit float"},
        {{"in.wav", "-o", "@/x.mp3", "-b", "16"}, "MP3 is compressed and has no bit depth"},
        {{"in.wav", "-o", "@/x.ogg", "-b", "24"}, "Ogg Vorbis is compressed"},
        {{"in.wav", "-o", "@/x.xyz"}, "\".xyz\" is not a format kelvane writes"},
        {{"in.wav", "-o", "@/noextension"}, "the name has no extension"},
        {{"hi.wav", "-o", "@/x.mp3"}, "MP3 cannot hold 96000 Hz; it takes 8000, 11025,"},
        {{"hi.wav", "-o", "@/x.opus"}, "Ogg Opus cannot hold 96000 Hz"},
    };
    const auto before = entries(dir);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"process"};
        for (auto arg : c.args) {
            // "@" has to be tested first: "@/x.wav" also ends in .wav and would otherwise be taken
            // for an input name. Only the "@" is dropped, so "@/x.flac" becomes dir + "/x.flac".
            if (arg.starts_with("@"))
                arg = dir + arg.substr(1);
            else if (arg.ends_with(".wav"))
                arg = path(arg);
            args.push_back(arg);
        }
        SCOPED_TRACE(args[3]);
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        EXPECT_EQ(entries(dir), before);
    }
}

TEST_F(StreamsTest, DevicesAndFifosAreNeverReplaced) {
    // Nothing reads this fifo, so an ordinary open for writing would block. The refusal has to
    // come from looking at what the target is, without opening it.
    ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0644), 0);
    for (const std::string& target : {path("fifo.wav"), std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        const auto result = kelvane({"process", path("in.wav"), "-o", target});
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(target + ": exists and is a"), std::string::npos) << result.out;
        // A finished file renamed over the target would leave a regular file in its place, which
        // this check would catch even if the messages were right.
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    EXPECT_EQ(entries(dir), (std::set<std::string>{"fifo.wav", "in.wav"}));
}

// Streaming recorders write 0 or 0xFFFFFFFF for sizes they do not know yet.
TEST_F(StreamsTest, WavWithoutItsSizesIsReadToItsEndAndSaysSo) {
    ASSERT_TRUE(write_audio(path("pcm.wav"), kelvane::test::music_like(2, 44100, 0.5),
                            SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string wav = bytes_of(path("pcm.wav"));
    // The search starts at 12, past "RIFF", the overall size and "WAVE". Adding 4 steps over the
    // word "data" to the 32-bit size behind it.
    const std::size_t data_size_at = wav.find("data", 12) + 4;
    for (const std::uint32_t unknown : {0u, 0xffffffffu}) {
        SCOPED_TRACE(unknown);
        std::string streamed = wav;
        // Overwrites both sizes, the overall one at byte 4 and that of the data chunk, low byte
        // first as WAV stores them. The samples stay untouched, so the full 0.5 s at 44100 Hz,
        // 22050 frames, can still be found.
        for (int i = 0; i < 4; ++i) {
            streamed[4 + i] = static_cast<char>(unknown >> (8 * i));
            streamed[data_size_at + i] = static_cast<char>(unknown >> (8 * i));
        }
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(path("streamed.wav"), std::ios::binary) << streamed;
        const auto result = kelvane({"process", path("streamed.wav"), "-o", path("out.wav")});
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, "kelvane process: " + path("streamed.wav") +
                                  ": the header gives no length (as a streaming recorder "
                                  "writes it); read to the end of the file: 22050 frames "
                                  "(0.50 s)\n");
        EXPECT_EQ(read_audio(path("out.wav")).frames(), 22050);
    }
    // A size that is a real number and larger than the file is still a cut file.
    std::string cut = wav.substr(0, wav.size() / 2);
    // Here the header still states the full size while half the bytes are gone, so the run is
    // refused instead of being read to its end.
    std::ofstream(path("cut.wav"), std::ios::binary) << cut;
    EXPECT_EQ(kelvane({"process", path("cut.wav"), "-o", path("cut-out.wav")}).status, 2);
}

// An MP3 stream's frame count is an estimate: what counts is where it ends.
TEST_F(StreamsTest, Mp3IsReadToItsRealEnd) {
    ASSERT_TRUE(write_audio(path("full.mp3"), kelvane::test::music_like(2, 44100, 2.0),
                            SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
    const std::string mp3 = bytes_of(path("full.mp3"));
    std::ofstream(path("short.mp3"), std::ios::binary) << mp3.substr(0, mp3.size() * 3 / 4);
    for (const char* name : {"full.mp3", "short.mp3"}) {
        SCOPED_TRACE(name);
        // The expected length is counted by decoding the file with libsndfile, because an encoder
        // may pad the sound and a cut at three quarters of the bytes need not fall on a frame
        // boundary.
        std::int64_t readable = 0;
        {
            SF_INFO info{};
            SNDFILE* file = sf_open(path(name).c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            // sf_readf_float counts frames, not samples, so 4096 stereo frames need room for 8192
            // floats.
            std::vector<float> buffer(4096 * 2);
            for (sf_count_t got; (got = sf_readf_float(file, buffer.data(), 4096)) > 0;)
                readable += got;
            sf_close(file);
        }
        const auto result = kelvane({"process", path(name), "-o", path("out.wav")});
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(read_audio(path("out.wav")).frames(), readable);
        if (std::string(name) == "short.mp3") {
            EXPECT_NE(result.out.find("MP3 keeps no exact length; read to its end: " +
                                      std::to_string(readable) + " frames"),
                      std::string::npos)
                << result.out;
        }
    }
}

TEST_F(StreamsTest, ClippingIsReportedWithLevelsThatAvoidIt) {
    Audio loud{1, 48000, {}};
    for (int i = 0; i < 48000; ++i)
        loud.samples.push_back(0.97f * static_cast<float>(std::sin(i * 0.01)));
    ASSERT_TRUE(write_audio(path("loud.wav"), loud));
    // Shared by all three runs below, so they differ only in what is added after it.
    const std::vector<std::string> hot = {
        "--preset", "tremolo_blend", "--set", "dry_mix_level=0", "--set", "ring_dry_mix_level=0"};
    std::vector<std::string> args = {"process", path("loud.wav"), "-o", path("hot.wav")};
    args.insert(args.end(), hot.begin(), hot.end());
    const auto result = kelvane(args);
    ASSERT_EQ(result.status, 0) << result.out;
    // "...hot.wav: N samples clipped at full scale (the peak would be +P dBFS); lower
    // wet_mix_level and dry_mix_level by L dB: --set wet_mix_level=W --set dry_mix_level=D"
    const std::string& out = result.out;
    const std::string counted = "hot.wav: ";
    const auto count_at = out.find(counted);
    ASSERT_TRUE(out.starts_with("kelvane process: ") && count_at != std::string::npos) << out;
    const std::string rest = out.substr(count_at + counted.size());
    // Returns the text after lead up to the next space or line end, or an empty string if lead
    // does not occur. From "--set wet_mix_level=-1.5 --set" it takes "-1.5".
    const auto word_after = [&](const std::string& lead) {
        const auto at = rest.find(lead);
        if (at == std::string::npos)
            return std::string();
        const auto start = at + lead.size();
        return rest.substr(start, rest.find_first_of(" \n", start) - start);
    };
    EXPECT_NE(rest.find(" samples clipped at full scale (the peak would be +"), std::string::npos)
        << out;
    EXPECT_NE(rest.find("; lower wet_mix_level and dry_mix_level by "), std::string::npos) << out;
    const std::string wet = word_after("--set wet_mix_level="),
                      dry = word_after("--set dry_mix_level=");
    ASSERT_FALSE(wet.empty() || dry.empty()) << out;
    EXPECT_TRUE(out.ends_with(" --set wet_mix_level=" + wet + " --set dry_mix_level=" + dry + "\n"))
        << out;
    const Audio hot_out = read_audio(path("hot.wav"));
    const auto full_scale = std::count_if(hot_out.samples.begin(), hot_out.samples.end(),
                                          [](float v) { return std::fabs(v) >= 1.0f; });
    // rest begins right after "hot.wav: ", so stoll reads the count and stops at the space. The
    // report has to agree with the samples in the file that reach full scale.
    EXPECT_EQ(std::stoll(rest), full_scale);

    // The suggested levels keep the output below full scale, quietly; -q says nothing.
    args = {"process", path("loud.wav"), "-o", path("cool.wav")};
    args.insert(args.end(), hot.begin(), hot.end());
    // hot already sets dry_mix_level=0, so the suggested levels go after it and the last --set for
    // a control has to win.
    args.insert(args.end(), {"--set", "wet_mix_level=" + wet, "--set", "dry_mix_level=" + dry});
    const auto cool = kelvane(args);
    EXPECT_EQ(cool.status, 0);
    EXPECT_EQ(cool.out, "");
    const Audio cool_out = read_audio(path("cool.wav"));
    float peak = 0.0f;
    for (float v : cool_out.samples)
        peak = std::max(peak, std::fabs(v));
    // With the next check this leaves a window from 0.9 to 1.0, so the suggestion may cost less
    // than about 0.92 dB of level (20 log10 0.9).
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.9f) << "lowered by no more than needed";

    args = {"process", path("loud.wav"), "-o", path("hot.wav"), "-q"};
    args.insert(args.end(), hot.begin(), hot.end());
    EXPECT_EQ(kelvane(args).out, "");
}

} // namespace
