// The plugin framework's editor: our own X11 editor (the embedded editor every format's UI
// uses) in the framework's external-UI mode. In a plugin host it is a child of the host's
// window and follows the host's resizes by scaling; in the JACK program a window of its own.
// Host values reach the editor through the port link (buffered, delivered at idle time);
// editor edits go to the host as parameter changes inside a begin/end gesture that stays open
// while the pointer button is held. While the window lives the editor keeps asking the plugin
// to measure its level meters (formats/meter_request.h).
//
// Threading: every entry point runs on the host's UI thread (the JACK program's main thread).

#include "DistrhoUI.hpp"

#include "formats/live_options.h"
#include "formats/meter_request.h"
#include "formats/parameter_order.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/host/embedded_editor.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/x11_window.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

START_NAMESPACE_DISTRHO

namespace {

using namespace kelvane;

static_assert(DISTRHO_UI_DEFAULT_WIDTH == QLKelvaneView::kWidth &&
                  DISTRHO_UI_DEFAULT_HEIGHT == QLKelvaneView::kHeight,
              "the framework opens the editor at the editor's own size");

// The scale the host stated before the editor opened (CLAP set_scale, VST3 content scale),
// 1 included: Ardour states 1 for its own unscaled GUI. The framework gives 0 when the host
// stated none, and the editor's own sources decide.
std::optional<double> framework_scale() {
    const double scale = UI::getNextScaleFactor();
    if (std::isfinite(scale) && scale > 0.0)
        return scale;
    return std::nullopt;
}

class KelvaneEditor final : public UI {
public:
    // Instantiation (UI thread).
    KelvaneEditor() : UI(DISTRHO_UI_DEFAULT_WIDTH, DISTRHO_UI_DEFAULT_HEIGHT) {
#ifdef DISTRHO_PLUGIN_TARGET_JACK
        if (!kelvane::formats::live_shows_editor())
            return; // kelvane-live without its window
#endif
        link_ = std::make_unique<port_effect_link>(
            [this](std::uint32_t id, float value) { edit(id, value); });
        embedded_editor_options options;
        options.parent = getParentWindowHandle();
        options.host_scale = framework_scale();
        options.request_size = [this](int width, int height) {
            setSize(static_cast<uint>(width), static_cast<uint>(height));
        };
        std::string error;
        editor_ = embedded_editor::create(*link_, options, &error);
        if (!editor_)
            log_message("Kelvane: cannot open the editor window: " + error);
    }

    ~KelvaneEditor() override {
        close_gestures();
        // The editor releases its listener and window before the link goes.
        editor_.reset();
        link_.reset();
    }

protected:
    uintptr_t getNativeWindowHandle() const noexcept override {
        return editor_ ? static_cast<uintptr_t>(editor_->native_handle()) : 0;
    }

    // UI thread: the host resized the editor, or confirmed the size it asked for.
    void sizeChanged(uint width, uint height) override {
        UI::sizeChanged(width, height);
        if (editor_)
            editor_->set_size(static_cast<int>(width), static_cast<int>(height));
    }

    // UI thread: the host stated a new scale (CLAP set_scale, VST3 content scale).
    void uiScaleFactorChanged(double scale) override {
        if (editor_)
            editor_->set_scale(scale);
    }

    // UI thread; buffered until the next idle.
    void parameterChanged(uint32_t index, float value) override {
        if (index == formats::kInputPeakParameter && link_)
            return link_->levels_received({value, 0.0f});
        if (index == formats::kOutputPeakParameter && link_)
            return link_->levels_received({0.0f, value});
        const std::uint32_t id = formats::parameter_at_index(index);
        if (id < kNumberOfParameters && link_)
            link_->port_value_received(id, value);
    }

    // UI thread. The state holds no keys besides the parameters.
    void stateChanged(const char*, const char*) override {}

    // UI thread, from the host's timer or the program's event loop.
    void uiIdle() override {
        if (!editor_)
            return;
        if (!editor_->idle() || editor_->window().close_requested()) {
            editor_.reset();
            close_gestures();
            if (isStandalone())
                close();
            return;
        }
        if (!editor_->window().pointer_button_down())
            close_gestures();
        request_meters();
    }

private:
    // UI thread: an edit from the editor, inside a gesture.
    void edit(std::uint32_t id, float value) {
        if (id >= kNumberOfParameters)
            return;
        if (!gesture_open_[id]) {
            gesture_open_[id] = true;
            editParameter(formats::index_of_parameter(id), true);
        }
        setParameterValue(formats::index_of_parameter(id), value);
    }

    // UI thread. A request lasts a while of audio, so it is repeated well within that.
    void request_meters() {
        const auto now = std::chrono::steady_clock::now();
        if (meters_asked_at_ &&
            now - *meters_asked_at_ < std::chrono::duration<double>(kelvane::kMetersWantedInterval))
            return;
        meters_asked_at_ = now;
        setState(formats::kMetersWantedKey, "");
    }

    void close_gestures() {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            if (gesture_open_[id]) {
                gesture_open_[id] = false;
                editParameter(formats::index_of_parameter(id), false);
            }
        }
    }

    std::unique_ptr<port_effect_link> link_;
    std::unique_ptr<embedded_editor> editor_;
    bool gesture_open_[kNumberOfParameters] = {};
    std::optional<std::chrono::steady_clock::time_point> meters_asked_at_;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneEditor)
};

} // namespace

// Instantiation (UI thread).
UI* createUI() {
    return new KelvaneEditor();
}

END_NAMESPACE_DISTRHO
