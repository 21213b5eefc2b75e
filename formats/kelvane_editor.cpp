// The plugin framework's editor: our own X11 editor in the framework's external-UI mode. In a
// plugin host it is a child of the host's window; in the JACK program a window of its own.
// Host values reach the editor through the port link (buffered, delivered at idle time);
// editor edits go to the host as parameter changes inside a begin/end gesture that stays open
// while the pointer button is held.
//
// Threading: every entry point runs on the host's UI thread (the JACK program's main thread).

#include "DistrhoUI.hpp"

#include "formats/parameter_order.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/view_factory.h"
#include "ui/toolkit/log.h"
#include "ui/toolkit/x11_window.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

START_NAMESPACE_DISTRHO

namespace {

using namespace kelvane;

double monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double sane_scale(double scale) {
    return std::isfinite(scale) && scale >= 0.5 && scale <= 8.0 ? scale : 1.0;
}

class KelvaneEditor final : public UI {
public:
    // Instantiation (UI thread).
    KelvaneEditor()
        : UI(static_cast<uint>(
                 std::lround(QLKelvaneView::kWidth * sane_scale(getNextScaleFactor()))),
             static_cast<uint>(
                 std::lround(QLKelvaneView::kHeight * sane_scale(getNextScaleFactor())))) {
        link_ = std::make_unique<port_effect_link>(
            [this](std::uint32_t id, float value) { edit(id, value); });
        QLKelvaneViewFactory factory;
        editor_ = factory.uiViewForAudioUnit(link_.get(), {});
        if (!editor_)
            return; // the factory has logged why
        std::string error;
        window_ = x11_window::create(getParentWindowHandle(), editor_->frame().extent(),
                                     sane_scale(getNextScaleFactor()), &error);
        if (!window_) {
            log_message("Kelvane: cannot open the editor window: " + error);
            editor_.reset();
            return;
        }
        window_->set_content_view(editor_.get());
        link_->pump(monotonic_seconds());
        window_->flush();
    }

    ~KelvaneEditor() override {
        close_gestures();
        // The editor leaves its window and releases its listener before either goes.
        editor_.reset();
        window_.reset();
        link_.reset();
    }

protected:
    uintptr_t getNativeWindowHandle() const noexcept override {
        return window_ ? static_cast<uintptr_t>(window_->native_handle()) : 0;
    }

    // UI thread; buffered until the next idle.
    void parameterChanged(uint32_t index, float value) override {
        if (index < kNumberOfParameters && link_)
            link_->port_value_received(index, value);
    }

    // UI thread. The state holds no keys besides the parameters.
    void stateChanged(const char*, const char*) override {}

    // UI thread, from the host's timer or the program's event loop.
    void uiIdle() override {
        if (!window_)
            return;
        if (!window_->process() || window_->close_requested()) {
            window_.reset();
            close_gestures();
            if (isStandalone())
                close();
            return;
        }
        if (!window_->pointer_button_down())
            close_gestures();
        link_->pump(monotonic_seconds());
        window_->flush();
    }

private:
    // UI thread: an edit from the editor, inside a gesture.
    void edit(std::uint32_t id, float value) {
        if (id >= kNumberOfParameters)
            return;
        if (!gesture_open_[id]) {
            gesture_open_[id] = true;
            editParameter(id, true);
        }
        setParameterValue(id, value);
    }

    void close_gestures() {
        for (std::uint32_t id = 0; id < kNumberOfParameters; ++id) {
            if (gesture_open_[id]) {
                gesture_open_[id] = false;
                editParameter(id, false);
            }
        }
    }

    std::unique_ptr<port_effect_link> link_;
    std::unique_ptr<QLKelvaneView> editor_;
    std::unique_ptr<x11_window> window_;
    bool gesture_open_[kNumberOfParameters] = {};

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneEditor)
};

} // namespace

// Instantiation (UI thread).
UI* createUI() {
    return new KelvaneEditor();
}

END_NAMESPACE_DISTRHO
