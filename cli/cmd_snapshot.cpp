// kelvane snapshot: the editor, bound to an engine holding the given settings, drawn offscreen
// and written as PNG.
// cli-libs: kelvane_ui

#include "cli/command.h"
#include "cli/paths.h"
#include "cli/settings.h"
#include "cli/temporary_file.h"
#include "engine/kelvane.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/offscreen_window.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kelvane::cli {
namespace {

// Both ends of the range are allowed; the same two numbers are spelled out in the error text and
// the usage text, so a change here must be made there too.
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4.0;

// from_chars stops at the first character it cannot use, so the end pointer must reach the end of
// the text: "1.5x" stops at the x and is refused. It also accepts "nan", for which both range
// comparisons are false, hence the isfinite test.
double parse_scale(std::string_view text) {
    double scale = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) ||
        scale < kMinScale || scale > kMaxScale)
        throw UsageError("--scale wants a number from 0.5 to 4, not \"" + std::string(text) + "\"");
    return scale;
}

void print_usage() {
    std::printf("usage: kelvane snapshot OUT.png [--set SYMBOL=VALUE]... [--preset NAME] "
                "[--scale F]\n"
                "Draws the editor showing these settings (defaults, then the preset, then each "
                "--set)\nand writes it as a PNG image; --scale (0.5 to 4, default 1) sets "
                "pixels per point.\n");
}

// The arguments and the output path are checked before the engine and the editor are built.
// Options and the output name may come in any order. A repeated --scale keeps the last value, and
// --help returns at once, leaving the arguments after it unread.
int run(int argc, char** argv) {
    SettingsParser settings;
    std::string out;
    double scale = 1.0;
    bool only_output = false; // after --
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" counts as an output name here and is refused further down because it does not
        // end in .png.
        if (!only_output && arg.starts_with("-") && arg != "-") {
            if (arg == "--") {
                only_output = true;
            } else if (arg == "--help" || arg == "-h") {
                print_usage();
                return 0;
            } else if (settings.consume(argc, argv, i)) {
            } else if (arg == "--scale") {
                if (i + 1 >= argc)
                    throw UsageError("--scale needs a value, for example --scale 2");
                scale = parse_scale(argv[++i]);
            } else if (arg.starts_with("--scale=")) {
                // Skips the eight characters of "--scale=". With nothing after them parse_scale
                // gets empty text and throws.
                scale = parse_scale(arg.substr(8));
            } else {
                throw UsageError("unknown option \"" + std::string(arg) +
                                 "\"; see kelvane snapshot --help");
            }
            continue;
        }
        if (!out.empty())
            throw UsageError("one output file only; \"" + out + "\" and \"" + std::string(arg) +
                             "\" were both given");
        out = arg;
    }
    if (out.empty())
        throw UsageError("name the PNG file to write, for example kelvane snapshot editor.png");
    check_not_a_folder(out);
    if (!out.ends_with(".png") && !out.ends_with(".PNG"))
        throw UsageError("the output \"" + out + "\" should end in .png");
    check_writable_folder(folder_of(out), out);

    // The settings go into the engine before the editor is made, so the editor opens on an engine
    // that already holds them.
    Kelvane effect;
    const ParameterValues values = settings.values();
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        effect.SetParameter(id, values[id]);

    // Locals are destroyed in reverse order, so the link and the engine outlive the editor, which
    // is handed a pointer to the link.
    shell_effect_link link(effect);
    QLKelvaneViewFactory factory;
    std::unique_ptr<QLKelvaneView> editor = factory.uiViewForAudioUnit(&link, {});
    if (!editor)
        throw RuntimeError("the editor could not be created");
    offscreen_window window(editor->frame().extent(), scale);
    window.set_content_view(editor.get());
    // Opening posts one notification per parameter; deliver them as the editor's run loop would.
    link.pump(0.0);

    // Write beside the target and rename, so the image appears only when complete.
    remove_temporaries_on_interrupt();
    TemporaryFile image(out);
    const bool written = window.write_png(image.path());
    editor.reset(); // leaves the window as it goes
    // Tested only after the editor is released, so the view is gone before the window on the
    // failure path as well. Throwing here skips commit().
    if (!written)
        throw RuntimeError("cannot write \"" + out + "\"");
    image.commit();
    std::printf("%s: %g x %g points at scale %g\n", out.c_str(), window.content_size().width,
                window.content_size().height, scale);
    return 0;
}

const Registration registration{{"snapshot",
                                 "OUT.png [--set SYMBOL=VALUE]... [--preset NAME] [--scale F]",
                                 "draw the editor for these settings into a PNG image", run}};

} // namespace
} // namespace kelvane::cli
