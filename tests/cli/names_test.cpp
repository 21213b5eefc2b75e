// Names as users type them: symbols in any case, a "did you mean" for near misses, and the
// listings as JSON a script can read.

#include "engine/parameters.h"
#include "engine/presets.h"
#include "tests/e2e/subprocess.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// By default the configuration folder is one that should not exist, so presets saved by whoever
// runs the tests cannot change the results. Tests that save a preset pass a temporary folder and
// give the same one to the run that lists it.
kelvane::test::ProcessResult kelvane(std::vector<std::string> args,
                                     const std::string& config = "/nonexistent") {
    args.insert(args.begin(), KELVANE_CLI_PATH);
    return kelvane::test::run_process(args, {"XDG_CONFIG_HOME=" + config});
}

// A strict reader of JSON text: true when `text` is one JSON value and nothing else. Counts
// the objects that hold a "symbol" member, to check the listings are complete.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}
    // Rewinds the position but not the count, so call it once per reader. Blanks may follow the
    // value; anything else after it makes the text invalid.
    bool valid() {
        at_ = 0;
        return value() && (blank(), at_ == text_.size());
    }
    // Filled in while valid() reads, nested objects included, so it means something only once
    // valid() has returned true.
    int objects_with_symbol = 0;

private:
    void blank() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Moves past c only when it is the next thing after blanks, so a caller can try one character
    // and then another at the same place.
    bool take(char c) {
        blank();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Reads a quoted string and appends its plain characters to out, if given. Running out of text
    // before the closing quote is a failure.
    bool string(std::string* out = nullptr) {
        if (!take('"'))
            return false;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // Control characters must be escaped in JSON. Without the cast, the bytes of UTF-8
            // text would be negative where char is signed and would be refused too.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            // This step and the loop's own jump over the escaped character, so \" does not end the
            // string. Escapes are left out of out.
            if (c == '\\')
                ++at_;
            else if (out)
                *out += c;
        }
        return false;
    }
    bool number() {
        blank();
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                std::string_view(".eE+-").find(text_[at_]) != std::string_view::npos))
            ++at_;
        // The run of number characters must be non-empty and end in a digit: 220 and 1e-5 pass,
        // "1." and "-" do not. Testing the length first keeps at_ - 1 from pointing before the
        // run.
        return at_ > start && std::isdigit(static_cast<unsigned char>(text_[at_ - 1]));
    }
    // Calls itself for members and elements, and leaves at_ just after the value it read.
    bool value() {
        blank();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            // The empty object is settled here, because the loop below demands a key first and
            // again after each comma; that is also what refuses {"a": 1,}.
            if (take('}'))
                return true;
            do {
                // A new string for each member, since string() only appends.
                std::string key;
                if (!string(&key) || !take(':') || !value())
                    return false;
                objects_with_symbol += key == "symbol";
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++at_;
            if (take(']'))
                return true;
            do {
                if (!value())
                    return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"')
            return string();
        // Whatever opens no object, array or string has to be a number, so true, false and null
        // are refused.
        return number();
    }

    // A reference, not a copy: the text must outlive the reader, so the tests keep each result in
    // a variable.
    const std::string& text_;
    std::size_t at_ = 0;
};

TEST(Names, NearMissesGetTheNameTheyMissed) {
    // The test makes no in.wav, so the complaint about the name has to come without a readable
    // input.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"proces"}, "unknown command \"proces\"; did you mean \"process\"?"},
        {{"snapshop"}, "did you mean \"snapshot\"?"},
        {{"process", "in.wav", "-o", "o.wav", "--set", "ring_tonee=220"},
         "unknown parameter \"ring_tonee\"; did you mean \"ring_tone\"?"},
        {{"process", "in.wav", "-o", "o.wav", "--set", "filter_1_type=2"},
         "did you mean \"filter1_type\"?"},
        {{"process", "in.wav", "-o", "o.wav", "--preset", "fm_bell"},
         "unknown preset \"fm_bell\"; did you mean \"fm_bells\"?"},
        {{"process", "in.wav", "-o", "o.wav", "--preset", "tremolo_blnd"},
         "did you mean \"tremolo_blend\"?"},
        {{"params", "suboctave_amont"}, "did you mean \"suboctave_amount\"?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = kelvane(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
    // Nothing close: no guess.
    const auto far = kelvane({"params", "volume"});
    EXPECT_EQ(far.status, 2);
    EXPECT_EQ(far.out.find("did you mean"), std::string::npos) << far.out;
}

TEST(Names, SymbolsAreReadInAnyCase) {
    const auto upper = kelvane({"params", "RING_TONE"});
    EXPECT_EQ(upper.status, 0) << upper.out;
    EXPECT_NE(upper.out.find("symbol   ring_tone\n"), std::string::npos) << upper.out;
    // The line break in the pattern pins the end of the line, so a longer unit or range would not
    // match.
    EXPECT_NE(upper.out.find("range    0 to 20000 Hz\n"), std::string::npos) << upper.out;

    kelvane::test::TempDir config("kelvane-names");
    // Saved under a mixed-case symbol and listed by a second run, which must show the table's own
    // spelling.
    const auto saved = kelvane({"presets", "--save", "Up", "--set", "Ring_Tone=220", "-q"},
                               config.path().string());
    EXPECT_EQ(saved.status, 0) << saved.out;
    const auto json = kelvane({"presets", "--json"}, config.path().string());
    EXPECT_NE(json.out.find("\"ring_tone\": 220"), std::string::npos) << json.out;
}

TEST(Names, ListingsAsJsonAreWholeAndValid) {
    const auto params = kelvane({"params", "--json"});
    ASSERT_EQ(params.status, 0);
    JsonReader params_json(params.out);
    EXPECT_TRUE(params_json.valid()) << params.out;
    // One object with a symbol for each parameter: a listing that is valid but leaves some out
    // fails here.
    EXPECT_EQ(params_json.objects_with_symbol, static_cast<int>(kNumberOfParameters));
    EXPECT_NE(params.out.find("\"labels\": [\"None\", \"Low Pass 1 Stage\""), std::string::npos);

    const auto one = kelvane({"params", "filter2_type", "--json"});
    JsonReader one_json(one.out);
    EXPECT_TRUE(one_json.valid()) << one.out;
    EXPECT_EQ(one_json.objects_with_symbol, 1);

    // A user preset name with characters JSON must escape is no such name; quotes in
    // descriptions and paths are, so the folder holds one.
    kelvane::test::TempDir config("kelvane-names-\"q\"");
    ASSERT_EQ(kelvane({"presets", "--save", "Mine", "-q"}, config.path().string()).status, 0);
    const auto presets = kelvane({"presets", "--json"}, config.path().string());
    ASSERT_EQ(presets.status, 0);
    JsonReader presets_json(presets.out);
    EXPECT_TRUE(presets_json.valid()) << presets.out;
    // The user preset saved above is in the listing too but is not counted, as only factory
    // presets are expected to carry a symbol; the next check finds it by kind and name.
    EXPECT_EQ(presets_json.objects_with_symbol, static_cast<int>(kFactoryPresets.size()));
    EXPECT_NE(presets.out.find("\"kind\": \"user\", \"name\": \"Mine\""), std::string::npos)
        << presets.out;
}

} // namespace
