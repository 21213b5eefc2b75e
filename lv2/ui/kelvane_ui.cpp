// The editor as an LV2 X11 UI. The host gives a parent window (ui:parent) and drives the UI
// from its idle callback (ui:idleInterface); port events are buffered by the editor's link and
// delivered to the editor's controls by its run loop at idle time, never written back. The
// editor asks for its size through the host's ui:resize and takes the host's resizes through
// its own (the layout scales to fit).
//
// Threading: every entry point runs on the plugin host's UI thread.

#include "engine/level_meter.h"
#include "lv2/ports.h"
#include "lv2/uris.h"
#include "ui/editor/effect_link.h"
#include "ui/host/embedded_editor.h"
#include "ui/toolkit/log.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

using namespace kelvane;

struct host_features {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
};

host_features read_features(const LV2_Feature* const* features) {
    host_features found;
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        if (!std::strcmp(uri, LV2_UI__parent))
            found.parent = features[i]->data;
        else if (!std::strcmp(uri, LV2_UI__resize))
            found.resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        else if (!std::strcmp(uri, LV2_URID__map))
            found.map = static_cast<const LV2_URID_Map*>(features[i]->data);
        else if (!std::strcmp(uri, LV2_OPTIONS__options))
            found.options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    return found;
}

// ui:scaleFactor from the host's options (a float or double), when given.
std::optional<double> scale_factor(const host_features& features) {
    if (!features.map || !features.options)
        return std::nullopt;
    LV2_URID_Map_Handle h = features.map->handle;
    const LV2_URID key = features.map->map(h, LV2_UI__scaleFactor);
    const LV2_URID float_type = features.map->map(h, LV2_ATOM__Float);
    const LV2_URID double_type = features.map->map(h, LV2_ATOM__Double);
    for (const LV2_Options_Option* o = features.options; o->key != 0 || o->value; ++o) {
        if (o->key != key || !o->value)
            continue;
        double scale = 0.0;
        if (o->type == float_type && o->size == sizeof(float))
            scale = *static_cast<const float*>(o->value);
        else if (o->type == double_type && o->size == sizeof(double))
            scale = *static_cast<const double*>(o->value);
        if (scale > 0.0)
            return scale;
    }
    return std::nullopt;
}

struct kelvane_ui {
    std::uint32_t channels = 0;
    bool sidechain = false;
    // The request for the meters, sent to the events input on idle calls (none without the
    // host's URID map).
    LV2_URID event_transfer = 0, atom_object = 0, meters_wanted = 0;
    std::optional<std::chrono::steady_clock::time_point> meters_asked_at;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    std::unique_ptr<port_effect_link> link;
    std::unique_ptr<embedded_editor> editor;

    ~kelvane_ui() {
        editor.reset(); // releases its listener before the link goes
        link.reset();
    }
};

// Instantiation (UI thread).
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char*,
                         LV2UI_Write_Function write_function, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const std::uint32_t channels = plugin_uri ? lv2::plugin_channels(plugin_uri) : 0;
    if (channels == 0) {
        log_message(std::string("Kelvane: the editor does not belong to plugin ") +
                    (plugin_uri ? plugin_uri : "(none)"));
        return nullptr;
    }
    if (!write_function || !widget) {
        log_message("Kelvane: the host gave the editor no write function or widget slot");
        return nullptr;
    }
    try {
        const host_features host = read_features(features);
        auto ui = std::make_unique<kelvane_ui>();
        ui->channels = channels;
        ui->sidechain = lv2::plugin_has_sidechain(plugin_uri);
        if (host.map) {
            const auto m = [&](const char* uri) { return host.map->map(host.map->handle, uri); };
            ui->event_transfer = m(LV2_ATOM__eventTransfer);
            ui->atom_object = m(LV2_ATOM__Object);
            ui->meters_wanted = m(KELVANE_METERS_WANTED_URI);
        }
        ui->write = write_function;
        ui->controller = controller;
        kelvane_ui* raw = ui.get();
        ui->link = std::make_unique<port_effect_link>([raw](std::uint32_t id, float value) {
            raw->write(raw->controller, lv2::control_port(raw->channels, id), sizeof(float), 0,
                       &value);
        });

        embedded_editor_options options;
        options.parent = reinterpret_cast<std::uintptr_t>(host.parent);
        options.host_scale = scale_factor(host);
        if (host.resize && host.resize->ui_resize) {
            const LV2UI_Resize resize = *host.resize;
            options.request_size = [resize](int width, int height) {
                resize.ui_resize(resize.handle, width, height);
            };
        }
        std::string error;
        ui->editor = embedded_editor::create(*ui->link, options, &error);
        if (!ui->editor) {
            log_message("Kelvane: cannot open the editor window: " + error);
            return nullptr;
        }
        *widget = reinterpret_cast<LV2UI_Widget>(
            static_cast<std::uintptr_t>(ui->editor->native_handle()));
        return ui.release();
    } catch (const std::bad_alloc&) {
        log_message("Kelvane: out of memory while opening the editor");
        return nullptr;
    }
}

// UI thread.
void cleanup(LV2UI_Handle handle) {
    delete static_cast<kelvane_ui*>(handle);
}

// UI thread; buffered until the next idle.
void port_event(LV2UI_Handle handle, std::uint32_t port, std::uint32_t buffer_size,
                std::uint32_t format, const void* buffer) {
    auto* ui = static_cast<kelvane_ui*>(handle);
    if (!ui || format != 0 || buffer_size != sizeof(float) || !buffer)
        return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    using lv2::meter_output;
    if (port == lv2::meter_port(ui->channels, ui->sidechain, meter_output::input))
        return ui->link->levels_received({value, 0.0f});
    if (port == lv2::meter_port(ui->channels, ui->sidechain, meter_output::output))
        return ui->link->levels_received({0.0f, value});
    const std::uint32_t id = lv2::port_parameter(ui->channels, port);
    if (id >= kNumberOfParameters)
        return; // audio or bypass port
    ui->link->port_value_received(id, value);
}

// UI thread, from the host's idle callback.
// UI thread: asks the plugin to measure the meters, repeated well within the time one
// request lasts.
void ask_for_meters(kelvane_ui& ui) {
    if (ui.meters_wanted == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (ui.meters_asked_at &&
        now - *ui.meters_asked_at < std::chrono::duration<double>(kelvane::kMetersWantedInterval))
        return;
    ui.meters_asked_at = now;
    LV2_Atom_Object request{};
    request.atom = {sizeof(LV2_Atom_Object_Body), ui.atom_object};
    request.body = {0, ui.meters_wanted};
    ui.write(ui.controller, lv2::events_port(ui.channels), sizeof request, ui.event_transfer,
             &request);
}

int idle(LV2UI_Handle handle) {
    auto* ui = static_cast<kelvane_ui*>(handle);
    if (!ui || !ui->editor)
        return 1;
    ask_for_meters(*ui);
    return ui->editor->idle() ? 0 : 1;
}

// UI thread: the host has resized the editor.
int resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* ui = static_cast<kelvane_ui*>(handle);
    if (!ui || !ui->editor || width <= 0 || height <= 0)
        return 1;
    ui->editor->set_size(width, height);
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};
const LV2UI_Resize kResizeInterface = {nullptr, resize};

// Any thread.
const void* extension_data(const char* uri) {
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface))
        return &kIdleInterface;
    if (uri && !std::strcmp(uri, LV2_UI__resize))
        return &kResizeInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {KELVANE_UI_URI, instantiate, cleanup, port_event,
                                      extension_data};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
