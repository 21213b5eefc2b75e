// kelvane process from the outside: what a user sees for good and bad input.

#include "tests/e2e/audio_fixture.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using kelvane::test::Audio;
using kelvane::test::read_audio;
using kelvane::test::run_process;
using kelvane::test::write_audio;

namespace {

// Returns the entry names, hidden ones included, so a temporary file shows up whatever it is
// called. A folder that cannot be opened gives an empty set, which lets callers poll a folder that
// the run has yet to create.
std::set<std::string> list_dir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        // The set sorts the names, so two snapshots compare equal whatever order readdir returns
        // them in.
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Reads the whole file without newline translation, for exact before-and-after comparisons. A file
// that cannot be opened reads as an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// googletest builds a new fixture object for each test, so each one starts with its own folder and
// its own set of input files. Tests may damage, remove or add files without affecting one another.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. With an empty folder path,
        // path() would point at the file system root.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        ASSERT_TRUE(write_audio(path("stereo.wav"), kelvane::test::music_like(2, 44100, 0.5)));
        // Half a second at 48000 Hz is 24000 frames, a number that
        // LongOutputNamesAndDashedInputsWork checks for.
        ASSERT_TRUE(write_audio(path("mono.wav"), kelvane::test::music_like(1, 48000, 0.5)));
        ASSERT_TRUE(write_audio(path("three.wav"), kelvane::test::music_like(3, 44100, 0.1)));
        // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
        // the file closed before a test starts a process.
        std::ofstream(path("notaudio.wav")) << "this is not audio\n";
        // An existing target with recognisable content: tests that expect failure compare its
        // bytes to show that it was not replaced.
        std::ofstream(path("keep.wav")) << "an earlier result the user wants kept\n";
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Shares its name with the namespace. A plain call inside a test finds this member, while
    // kelvane::test still works because lookup before :: ignores functions. The caller passes the
    // subcommand first; the program path is put in front of it.
    kelvane::test::ProcessResult kelvane(std::vector<std::string> args) const {
        args.insert(args.begin(), KELVANE_CLI_PATH);
        return run_process(args);
    }

    // Waits up to `seconds` until `folder` holds at least `count` entries; true if it does.
    bool wait_for_entries(const std::string& folder, std::size_t count, double seconds = 2.0) {
        // Polls every 5 ms, so the default 2 seconds is at most 400 sleeps. The folder is looked
        // at before the first sleep, and an entry count that is already high enough returns at
        // once.
        for (int i = 0; i < seconds * 200 && list_dir(folder).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counts again instead of trusting the loop's exit, which may have come from running out
        // of time.
        return list_dir(folder).size() >= count;
    }
    // `count` inputs ins/f<i>.wav, each a link to `file`, appended to `args`.
    void add_linked_inputs(std::vector<std::string>& args, const std::string& file, int count) {
        // Needs to run once per test at most: creating a link that already exists throws.
        std::filesystem::create_directory(path("ins"));
        for (int i = 0; i < count; ++i) {
            const std::string link = path("ins/f" + std::to_string(i) + ".wav");
            // Links give many inputs with distinct file names for the price of one file. The
            // distinct names matter with --out-dir, where inputs of the same name would collide on
            // one output.
            std::filesystem::create_symlink(path(file), link);
            args.push_back(link);
        }
    }

    kelvane::test::TempDir temp{"kelvane-cli"};
    std::string dir;
};

// One refused command line. The message is a fragment that must occur somewhere in the output, and
// "@" is expanded in it as well as in the arguments.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args; // "@" stands for the test folder
    const char* message;
};

TEST_F(ProcessTest, EachBadInputExplainsItselfExitsTwoAndWritesNothing) {
    // Most cases name keep.wav as the output, so a write that slips through changes its bytes.
    // Cases with another output, such as out.xyz, would show up as a new folder entry instead.
    const ErrorCase cases[] = {
        {"missing input", {"@/missing.wav", "-o", "@/keep.wav"}, "@/missing.wav: No such file"},
        {"not audio",
         {"@/notaudio.wav", "-o", "@/keep.wav"},
         "@/notaudio.wav: cannot read it as audio"},
        {"three channels",
         {"@/three.wav", "-o", "@/keep.wav"},
         "has 3 channels; only mono and stereo"},
        {"unknown parameter",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "bogus=1"},
         "unknown parameter \"bogus\""},
        {"assignment without =",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "ring_tone"},
         "expected SYMBOL=VALUE"},
        {"unknown preset",
         {"@/stereo.wav", "-o", "@/keep.wav", "--preset", "nope"},
         "unknown preset \"nope\""},
        {"below range",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "filter1_frequency=5"},
         "5 is outside filter1_frequency's range, 20 to 15000 Hz"},
        {"above range",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "wet_mix_level=3"},
         "outside wet_mix_level's range"},
        {"not a number",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "ring_tone=abc"},
         "\"abc\" is not a number"},
        {"infinite",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "ring_tone=inf"},
         "is not a number"},
        {"unknown menu label",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "filter1_type=Lowpass"},
         "is not a label of \"Pre Filter Type\""},
        {"fractional menu index",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "suboctave=0.5"},
         "is not a menu index"},
        {"output is the input",
         {"@/stereo.wav", "-o", "@/stereo.wav"},
         "would overwrite the input"},
        {"out-dir onto the input", {"@/stereo.wav", "--out-dir", "@"}, "would overwrite the input"},
        {"-o with two inputs",
         {"@/stereo.wav", "@/mono.wav", "-o", "@/keep.wav"},
         "-o takes one input"},
        {"no output", {"@/stereo.wav"}, "give either -o OUT"},
        {"no input", {"-o", "@/keep.wav"}, "no input files"},
        {"unknown output extension",
         {"@/stereo.wav", "-o", "@/out.xyz"},
         "\".xyz\" is not a format kelvane writes"},
        {"zero block", {"@/stereo.wav", "-o", "@/keep.wav", "--block", "0"}, "--block 0: expected"},
        {"unknown option",
         {"@/stereo.wav", "-o", "@/keep.wav", "--loud"},
         "unknown option \"--loud\""},
        {"missing value",
         {"@/stereo.wav", "-o", "@/keep.wav", "--preset"},
         "--preset needs a value"},
        {"value beyond any float",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "ring_tone=1e309"},
         "1e309 is outside ring_tone's range"},
        {"hexadecimal value",
         {"@/stereo.wav", "-o", "@/keep.wav", "--set", "ring_tone=0x10"},
         "\"0x10\" is not a number"},
        {"a FIFO as input", {"@/fifo.wav", "-o", "@/out.wav"}, "@/fifo.wav: is not a regular file"},
        {"-o names a folder by its slash",
         {"@/stereo.wav", "-o", "@/x.wav/"},
         "@/x.wav/: names a folder"},
        {"-o is an existing folder",
         {"@/stereo.wav", "-o", "@/folder.wav"},
         "@/folder.wav: is a folder"},
        {"--out-dir target is an existing folder",
         {"@/stereo.wav", "--out-dir", "@/outs"},
         "@/outs/stereo.wav: is a folder"},
        {"--out-dir is a file", {"@/stereo.wav", "--out-dir", "@/keep.wav"}, "is not a folder"},
        {"later check refuses: --out-dir is not created",
         {"@/stereo.wav", "@/outs/stereo.wav/../../stereo.wav", "--out-dir", "@/new/nested"},
         "would both be written to"},
    };
    // Takes the text by value and swaps in the folder for each "@", so "@/x.wav/" becomes the full
    // path with its trailing slash kept.
    auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, dir);
        return text;
    };
    // Opening a FIFO for reading normally blocks until a writer arrives, so a run that opened it
    // before checking its type would hang here.
    ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0644), 0);
    std::filesystem::create_directories(path("folder.wav"));
    // A folder named like an output file. It also lets "@/outs/stereo.wav/../../stereo.wav"
    // resolve back to "@/stereo.wav", which gives the last case two spellings of one input that
    // both map to new/nested/stereo.wav.
    std::filesystem::create_directories(path("outs/stereo.wav"));
    // Taken after the FIFO and folders are made, so they count as present. One snapshot serves the
    // whole loop because no case may change the folder.
    const auto before = list_dir(dir);
    const std::string kept = file_bytes(path("keep.wav"));
    const std::string input = file_bytes(path("stereo.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"process"};
        for (const auto& a : c.args)
            args.push_back(expand(a));
        const auto result = kelvane(args);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(expand(c.message)), std::string::npos) << result.out;
        // Compares names at the top level, which is enough to catch "new" being created for
        // --out-dir new/nested. Contents need the byte comparisons that follow.
        EXPECT_EQ(list_dir(dir), before);
        EXPECT_EQ(file_bytes(path("keep.wav")), kept);
        EXPECT_EQ(file_bytes(path("stereo.wav")), input);
    }
}

TEST_F(ProcessTest, WriteFailingHalfWayLeavesTheTargetUntouched) {
    // A file-size limit makes the output's writes fail part of the way through.
    const Audio long_input = kelvane::test::music_like(2, 48000, 3.0);
    // Must be written before the limit is lowered, since the limit binds this process too. Three
    // seconds of stereo at 48000 Hz is 288000 samples, or 1152000 bytes as float output, well over
    // the 204800 bytes allowed.
    ASSERT_TRUE(write_audio(path("long.wav"), long_input));
    const auto before = list_dir(dir);
    const std::string kept = file_bytes(path("keep.wav"));

    // Limits and ignored signals are inherited by a new process, so both are changed just around
    // the child's start and put back straight after.
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // The default action of SIGXFSZ ends the process. With it ignored, the write that passes the
    // limit returns an error, which the program can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers just the soft limit. A lowered hard limit could not be raised again without
    // privileges.
    rlimit small = old_limit;
    small.rlim_cur = 200 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    kelvane::test::ChildProcess child(
        {KELVANE_CLI_PATH, "process", path("long.wav"), "-o", path("keep.wav"), "--block", "512"});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    child.close_stdin();
    const auto result = child.wait(std::chrono::seconds(60));

    // Asks for failure without fixing the code at 2, the status the tests expect for bad input.
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.out.find("write failed"), std::string::npos) << result.out;
    EXPECT_EQ(file_bytes(path("keep.wav")), kept);
    // The unchanged listing shows that the partly written output was removed as well.
    EXPECT_EQ(list_dir(dir), before);
}

TEST_F(ProcessTest, ReadsEachFormatAndWritesFloatAtTheInputRate) {
    // One conversion. output_format holds the container alone; the float sample type is added in
    // the check, since it is expected for each row.
    struct Input {
        const char* name;
        int channels;
        int rate;
        int format;
        const char* output;
        int output_format;
    };
    const Input inputs[] = {
        {"a.wav", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "a-out.wav", SF_FORMAT_WAV},
        {"b.wav", 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "b-out.wav", SF_FORMAT_WAV},
        {"c.flac", 2, 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "c-out.aiff", SF_FORMAT_AIFF},
        {"d.aiff", 1, 22050, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "d-out.caf", SF_FORMAT_CAF},
        {"e.ogg", 2, 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "e-out.w64", SF_FORMAT_W64},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        ASSERT_TRUE(write_audio(path(in.name), kelvane::test::music_like(in.channels, in.rate, 0.3),
                                in.format));
        // The input is read back from disk instead of reusing the generated signal, because 16-bit
        // rounding and Vorbis coding change the samples.
        const Audio input = read_audio(path(in.name));
        const auto result = kelvane({"process", path(in.name), "-o", path(in.output)});
        ASSERT_EQ(result.status, 0) << result.out;
        // The child's output is captured, so it is not writing to a terminal and must print
        // nothing on success.
        EXPECT_TRUE(result.out.empty()) << "quiet when not on a terminal: " << result.out;
        const Audio output = read_audio(path(in.output));
        EXPECT_EQ(kelvane::test::file_format(path(in.output)), in.output_format | SF_FORMAT_FLOAT);
        EXPECT_EQ(output.channels, in.channels);
        EXPECT_EQ(output.sample_rate, in.rate);
        // Stops here on a length mismatch, because the next check would otherwise pass merely
        // because the vectors differ in size.
        ASSERT_EQ(output.frames(), input.frames());
        EXPECT_NE(output.samples, input.samples) << "the default ring modulation changes the sound";
    }
}

TEST_F(ProcessTest, SettingsReadTheSameWhicheverWayTheyAreWritten) {
    // A menu label and its index, and --preset before or after --set, are the same request.
    const std::vector<std::vector<std::string>> same = {
        {"--set", "filter1_type=Low Pass 4 Stage", "--preset", "fm_bells", "--set",
         "ring_tone=500"},
        {"--preset", "FM Bells", "--set", "ring_tone=500", "--set=filter1_type=4"},
        {"--set", "filter1_type=low pass 4 stage", "--preset=fm_bells", "--set", "ring_tone=500"},
    };
    std::vector<float> first;
    for (std::size_t i = 0; i < same.size(); ++i) {
        const std::string output_path = path(std::string("v").append(std::to_string(i)) + ".wav");
        std::vector<std::string> args = {"process", path("stereo.wav"), "-o", output_path};
        args.insert(args.end(), same[i].begin(), same[i].end());
        const auto result = kelvane(args);
        ASSERT_EQ(result.status, 0) << result.out;
        const Audio output = read_audio(output_path);
        // The first variant is the reference. The others must match it sample for sample, with no
        // tolerance, because the same settings should lead to the same arithmetic.
        if (i == 0)
            first = output.samples;
        else
            EXPECT_EQ(output.samples, first) << "variant " << i;
    }
    // Guards against a false pass: if the options were ignored, the three variants would agree
    // with each other, but also with this plain run.
    const auto plain = kelvane({"process", path("stereo.wav"), "-o", path("plain.wav")});
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(read_audio(path("plain.wav")).samples, first);
}

TEST_F(ProcessTest, ParallelFilesMatchOneAtATime) {
    // Single runs give the reference output. The batch below uses the same preset, so a difference
    // would come from processing the files together.
    ASSERT_EQ(kelvane({"process", path("stereo.wav"), "-o", path("alone-stereo.wav"), "--preset",
                       "sub_growl"})
                  .status,
              0);
    ASSERT_EQ(kelvane({"process", path("mono.wav"), "-o", path("alone-mono.wav"), "--preset",
                       "sub_growl"})
                  .status,
              0);
    // Neither out nor out/nested exists yet, so this also checks that missing parent folders are
    // created.
    const auto result = kelvane({"process", path("stereo.wav"), path("mono.wav"), "--out-dir",
                                 path("out/nested"), "-j", "2", "--preset", "sub_growl"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_audio(path("out/nested/stereo.wav")).samples,
              read_audio(path("alone-stereo.wav")).samples);
    EXPECT_EQ(read_audio(path("out/nested/mono.wav")).samples,
              read_audio(path("alone-mono.wav")).samples);
    // Outputs keep their input's file name, and the exact set shows that no temporary file stays
    // behind after success.
    EXPECT_EQ(list_dir(path("out/nested")), (std::set<std::string>{"mono.wav", "stereo.wav"}));
}

TEST_F(ProcessTest, ListsNameEveryParameterAndPreset) {
    const auto params = kelvane({"params"});
    ASSERT_EQ(params.status, 0);
    for (const char* symbol : {"dry_mix_level", "filter2_type", "suboctave_amount"})
        EXPECT_NE(params.out.find(symbol), std::string::npos) << symbol;
    // Checks that a menu entry is listed with its index in front of its label, the two forms that
    // --set accepts.
    EXPECT_NE(params.out.find("12 High Pass 4 Stage"), std::string::npos);
    const auto presets = kelvane({"presets"});
    ASSERT_EQ(presets.status, 0);
    for (const char* symbol : {"classic_ring", "sub_growl", "fm_bells", "tin_high_pass"})
        EXPECT_NE(presets.out.find(symbol), std::string::npos) << symbol;
    // An unknown command exits with 2, like other bad input.
    const auto unknown = kelvane({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command \"frobnicate\""), std::string::npos);
}

} // namespace

namespace {

TEST_F(ProcessTest, InterruptedRunLeavesNoTemporaryFileBehind) {
    // A minute of audio keeps the run busy long enough for the signal to arrive before it
    // finishes.
    ASSERT_TRUE(write_audio(path("long.wav"), kelvane::test::music_like(2, 48000, 60.0)));
    // keep.wav is already in this snapshot, so finishing the output could not raise the count; one
    // more entry means a temporary file beside the target.
    const auto before = list_dir(dir);
    const std::string kept = file_bytes(path("keep.wav"));
    kelvane::test::ChildProcess child({KELVANE_CLI_PATH, "process", path("long.wav"), "-o",
                                       path("keep.wav"), "--preset", "warm_ladder_ring"});
    child.close_stdin();
    // Wait until the temporary output exists, then interrupt.
    ASSERT_TRUE(wait_for_entries(dir, before.size() + 1)) << "no temporary file appeared";
    child.signal(SIGINT);
    // The exit status is left unchecked; what matters here is the state of the folder.
    child.wait(std::chrono::seconds(30));
    // A run that had finished before the signal would have replaced keep.wav, so this check also
    // shows that the interrupt came in time.
    EXPECT_EQ(file_bytes(path("keep.wav")), kept) << "interrupted before the end";
    EXPECT_EQ(list_dir(dir), before);
}

} // namespace

namespace {

std::string bytes_of(const std::string& path) {
    return file_bytes(path);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Offset of a RIFF chunk's size field.
std::size_t chunk_size_at(const std::string& wav, const char* id) {
    // The search starts at 12, past "RIFF", the file size and "WAVE"; adding 4 steps over the
    // chunk's own id. The chunk must exist, as a failed find plus 4 would wrap round to 3.
    return wav.find(id, 12) + 4;
}

// Stores the low byte first, as RIFF requires, whatever the host's byte order: 0x7ffffff0 becomes
// f0 ff ff 7f. The four bytes must already exist in the string.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Damaged files (fuzzing found these): a cut header, sizes beyond the file, streams cut or
// spoilt after their header, no channels. Each is bad input: exit 2, a message naming the
// file, nothing written.
TEST_F(ProcessTest, DamagedInputExitsTwoAndWritesNothing) {
    ASSERT_TRUE(write_audio(path("long.flac"), kelvane::test::music_like(2, 44100, 2.0),
                            SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_audio(path("long.ogg"), kelvane::test::music_like(2, 44100, 2.0),
                            SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    // The sound files are held in memory and each damaged variant is made from a copy, so one kind
    // of damage does not carry over into another.
    const std::string wav = bytes_of(path("stereo.wav"));
    const std::string flac = bytes_of(path("long.flac"));
    const std::string ogg = bytes_of(path("long.ogg"));
    std::filesystem::remove(path("long.flac"));
    std::filesystem::remove(path("long.ogg"));

    struct Damage {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string huge_data = wav, huge_riff = wav, no_channels = wav, spoilt_ogg = ogg,
                spoilt_flac = flac;
    // Claims a data chunk of 2147483632 bytes, far more than the half second of audio that follows
    // it.
    put_u32(huge_data, chunk_size_at(wav, "data"), 0x7ffffff0u);
    // Offset 4 is the RIFF size field, right after the "RIFF" id.
    put_u32(huge_riff, 4, 0xfffffff0u);
    // With the fmt chunk first, its contents start at 20: two bytes of format code, then the
    // two-byte channel count at 22.
    no_channels[22] = no_channels[23] = 0;
    // Starting a third of the way in leaves the headers whole, so the file opens and the fault
    // appears during decoding. The pattern repeats every 256 bytes and is the same on each run for
    // a given size.
    for (std::size_t i = ogg.size() / 3; i < ogg.size() / 3 + 4000; ++i)
        spoilt_ogg[i] = static_cast<char>(i * 7);
    for (std::size_t i = flac.size() / 3; i < flac.size() / 3 + 4000; ++i)
        spoilt_flac[i] = static_cast<char>(i * 7);
    // The cut at 30 bytes lands inside the fmt chunk, so there is no usable header. The cut and
    // oversized WAV files have a readable header that disagrees with the file's length, while the
    // compressed ones must report a frame.
    const Damage damages[] = {
        {"cut-header.wav", wav.substr(0, 30), "cannot read it as audio"},
        {"cut-data.wav", wav.substr(0, wav.size() / 2), "the header promises"},
        {"huge-data.wav", huge_data, "the header promises"},
        {"huge-riff.wav", huge_riff.substr(0, wav.size() / 2), "the header promises"},
        {"no-channels.wav", no_channels, "cannot read it as audio"},
        {"cut.flac", flac.substr(0, flac.size() / 2), "frame"},
        {"spoilt.flac", spoilt_flac, "frame"},
        {"cut.ogg", ogg.substr(0, ogg.size() / 2), "frame"},
        {"spoilt.ogg", spoilt_ogg, "frame"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        write_bytes(path(damage.name), damage.bytes);
        // Taken after the damaged file is written and before the run, so both out.wav and a
        // leftover temporary file would show as a difference.
        const auto before = list_dir(dir);
        const auto result = kelvane({"process", path(damage.name), "-o", path("out.wav")});
        EXPECT_EQ(result.status, 2) << result.out;
        // The path with its colon must appear, so in a batch the user could tell which file the
        // message is about.
        EXPECT_NE(result.out.find(path(damage.name) + ": "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(damage.message), std::string::npos) << result.out;
        EXPECT_EQ(list_dir(dir), before);
    }
}

// An input cut short while it is being read is found out by the missing frames.
TEST_F(ProcessTest, InputThatShrinksWhileBeingReadExitsTwo) {
    ASSERT_TRUE(write_audio(path("long.wav"), kelvane::test::music_like(2, 48000, 60.0)));
    const auto before = list_dir(dir);
    kelvane::test::ChildProcess child({KELVANE_CLI_PATH, "process", path("long.wav"), "-o",
                                       path("out.wav"), "--preset", "warm_ladder_ring"});
    child.close_stdin();
    // Waiting for the temporary file puts the cut after the run's first checks. An earlier cut
    // would be refused for its header, as cut-data.wav is.
    ASSERT_TRUE(wait_for_entries(dir, before.size() + 1)) << "no temporary file appeared";
    // Keeps the header and the opening audio but drops nearly all of the minute: even at two bytes
    // a sample the file would hold over 11 MB.
    ASSERT_EQ(::truncate(path("long.wav").c_str(), 100000), 0);
    const auto result = child.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_NE(result.out.find(path("long.wav") + ": the audio stops at frame"), std::string::npos)
        << result.out;
    // long.wav is shorter but keeps its name, so the listings match if the temporary output is
    // gone and out.wav was not made.
    EXPECT_EQ(list_dir(dir), before);
}

// nohup and background jobs start the batch with SIGHUP or SIGINT ignored; those signals
// must then not end it.
TEST_F(ProcessTest, SignalsIgnoredAtStartStayIgnored) {
    ASSERT_TRUE(write_audio(path("long.wav"), kelvane::test::music_like(2, 48000, 20.0)));
    for (int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        // Clears the first pass's result so that the second pass is judged on its own output.
        // Removing a file that is not there is not an error.
        std::filesystem::remove(path("out.wav"));
        // Counted after the removal; otherwise the old out.wav would raise the number that the
        // wait has to reach.
        const std::size_t entries = list_dir(dir).size();
        auto old_handler = std::signal(sig, SIG_IGN); // inherited by the child
        kelvane::test::ChildProcess child({KELVANE_CLI_PATH, "process", path("long.wav"), "-o",
                                           path("out.wav"), "--preset", "warm_ladder_ring"});
        // Put back as soon as the child has started, so the test process itself ignores the signal
        // just for that moment.
        std::signal(sig, old_handler);
        child.close_stdin();
        ASSERT_TRUE(wait_for_entries(dir, entries + 1)) << "no temporary file appeared";
        child.signal(sig);
        const auto result = child.wait(std::chrono::seconds(120));
        EXPECT_EQ(result.status, 0) << result.out;
        // 20 seconds at 48000 Hz is 960000 frames. The full length shows that the run went on to
        // the end after the signal.
        EXPECT_EQ(read_audio(path("out.wav")).frames(), 20 * 48000);
    }
}

// More writers at once than any fixed table would hold: an interrupt still removes every
// temporary file.
TEST_F(ProcessTest, InterruptRemovesEveryTemporaryWhateverTheJobs) {
    // Also used as the job count, so each input can have a writer at the same time.
    constexpr int kFiles = 80;
    // The low rate, single channel and 16-bit samples keep 300 seconds down to about 4.8 MB, and
    // the 80 links share that one file.
    ASSERT_TRUE(write_audio(path("long.wav"), kelvane::test::music_like(1, 8000, 300.0),
                            SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<std::string> args = {KELVANE_CLI_PATH, "process",  "--out-dir",
                                     path("outs"),     "-j",       std::to_string(kFiles),
                                     "--preset",       "sub_growl"};
    add_linked_inputs(args, "long.wav", kFiles);
    args.insert(args.end(), {"--block", "1"}); // slow enough that every writer starts
    kelvane::test::ChildProcess child(args);
    child.close_stdin();
    // outs does not exist until the run makes it, and it reads as empty until then. The longer
    // wait allows for 80 writers starting.
    ASSERT_TRUE(wait_for_entries(path("outs"), kFiles, 10.0)) << "not every writer started";
    child.signal(SIGINT);
    child.wait(std::chrono::seconds(30));
    // A finished output would also make this fail, so the inputs must be long enough that none
    // completes before the signal.
    EXPECT_EQ(list_dir(path("outs")), std::set<std::string>{});
}

// A batch larger than the open-file limit: inputs are checked one at a time and opened only
// while they are processed.
TEST_F(ProcessTest, BatchLargerThanTheOpenFileLimitRuns) {
    // More inputs than the 48 descriptors allowed below, so a run that held them all open would
    // fail. Four jobs need far fewer at a time.
    constexpr int kFiles = 100;
    ASSERT_TRUE(write_audio(path("short.wav"), kelvane::test::music_like(1, 8000, 0.05)));
    std::vector<std::string> args = {KELVANE_CLI_PATH, "process", "--out-dir",
                                     path("outs"),     "-j",      "4"};
    add_linked_inputs(args, "short.wav", kFiles);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_NOFILE, &old_limit);
    // The soft limit alone is lowered, so it can be restored after the child has inherited it.
    rlimit small = old_limit;
    small.rlim_cur = 48;
    ::setrlimit(RLIMIT_NOFILE, &small);
    kelvane::test::ChildProcess child(args);
    ::setrlimit(RLIMIT_NOFILE, &old_limit);
    child.close_stdin();
    const auto result = child.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.out;
    // One entry per input means that no output is missing and no temporary file is left over.
    EXPECT_EQ(list_dir(path("outs")).size(), static_cast<std::size_t>(kFiles));
}

// Every legal file name can be written, up to the 255-byte limit, and an input whose name
// starts with - is taken after --.
TEST_F(ProcessTest, LongOutputNamesAndDashedInputsWork) {
    // The length includes ".wav", so 255 means 251 letters plus the extension. A temporary name
    // made by adding a suffix to the target would be too long at 255, and 248 leaves room for just
    // seven more bytes.
    for (std::size_t length : {200u, 248u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const auto result = kelvane({"process", path("mono.wav"), "-o", path(name)});
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(read_audio(path(name)).frames(), 24000);
        std::filesystem::remove(path(name));
    }
    std::filesystem::copy_file(path("mono.wav"), path("-dashed.wav"));
    // Cutting off the folder and its slash leaves the bare name "-dashed.wav". This process runs
    // in another folder, so the name is accepted after -- but the file is not found.
    const auto result = kelvane(
        {"process", "-o", path("out.wav"), "--", path("-dashed.wav").substr(dir.size() + 1)});
    EXPECT_EQ(result.status, 2) << "relative to the test's folder, not ours: " << result.out;
    // The shell changes folder first, so the bare name now resolves. The single quotes keep paths
    // with spaces whole, and the program path must be absolute to survive the cd.
    const auto dashed = run_process(
        {"sh", "-c",
         "cd '" + dir + "' && '" KELVANE_CLI_PATH "' process -o out.wav -- -dashed.wav"});
    EXPECT_EQ(dashed.status, 0) << dashed.out;
    EXPECT_EQ(read_audio(path("out.wav")).frames(), 24000);
}

// kelvane demo checks its folder before it writes anything.
TEST_F(ProcessTest, DemoRefusesAFolderItCannotUse) {
    const std::string kept = file_bytes(path("keep.wav"));
    const auto before = list_dir(dir);
    // The first target is a file where a folder is needed; the second lies under a parent that
    // does not exist. The demo must refuse that one, unlike --out-dir, which creates missing
    // parents.
    for (const std::string& target : {path("keep.wav"), path("missing/sub")}) {
        SCOPED_TRACE(target);
        const auto result = kelvane({"demo", target});
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_NE(result.out.find(target), std::string::npos) << result.out;
    }
    EXPECT_EQ(file_bytes(path("keep.wav")), kept);
    // Would also reveal a "missing" folder created on the way to the refusal.
    EXPECT_EQ(list_dir(dir), before);
}

} // namespace
