/*
 * Connects an editor's listener to parameter values held by the effect, either directly in a shell
 * or behind a port. The base class owns one event listener on its own run loop and turns each
 * event into a call on the target. The two derived links choose the event service with bind in
 * their constructors, which has to happen before a listener is set. Outside changes enter through
 * notify, while level peaks bypass the events and are fetched with take_levels.
 */
#include "ui/editor/effect_link.h"

#include "engine/effect_shell.h"

#include <cmath>
#include <utility>

namespace kelvane {

run_loop_effect_link::~run_loop_effect_link() {
    remove_listener();
}

void run_loop_effect_link::remove_listener() {
    if (listener_)
        service_->AUListenerDispose(listener_);
    listener_ = nullptr;
    target_ = nullptr;
}

// Replaces the previous listener; null just detaches it. If creation fails, target_ stays null and
// the link has no listener.
void run_loop_effect_link::set_listener(effect_link_listener* listener) {
    remove_listener();
    if (!listener)
        return;
    listener_ = service_->AUEventListenerCreate(dispatch, this, loop_, kEditorNotificationInterval,
                                                kEditorValueGranularity);
    if (!listener_)
        return;
    target_ = listener;
    // Each parameter has to be registered by itself, since an event names exactly one.
    for (std::uint32_t id = 0; id < kNumberOfParameters; ++id)
        service_->AUEventListenerAddEventType(listener_, nullptr, value_event(id));
}

AudioUnitEvent run_loop_effect_link::value_event(std::uint32_t parameter) const {
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument = {service_->instance(), parameter, kGlobalScope, 0};
    return event;
}

void run_loop_effect_link::notify(std::uint32_t parameter) {
    service_->AUEventListenerNotify(nullptr, value_event(parameter));
}

void run_loop_effect_link::pump(double now) {
    loop_.Pump(now);
}

// user_data is the link passed at creation, so the link must outlive the listener; the destructors
// dispose of it for that reason.
void run_loop_effect_link::dispatch(void* user_data, void*, const AudioUnitEvent* event,
                                    std::uint64_t, float value) {
    auto* self = static_cast<run_loop_effect_link*>(user_data);
    if (!self->target_ || !event)
        return;
    effect_event e;
    e.type = static_cast<effect_event_type>(event->mEventType);
    e.parameter = event->mArgument.mParameterID;
    self->target_->effect_event_received(e, value);
}

shell_effect_link::shell_effect_link(EffectShell& shell, LevelMeter* meter)
    : shell_(shell), meter_(meter) {
    bind(shell.event_service());
}

// Goes through this class's set_listener so the meter stops listening too, which the base
// destructor would not do.
shell_effect_link::~shell_effect_link() {
    set_listener(nullptr);
}

void shell_effect_link::set_parameter(std::uint32_t parameter, float value) {
    shell_.SetParameter(parameter, value, listener_ref());
}

float shell_effect_link::get_parameter(std::uint32_t parameter) const {
    return shell_.GetParameter(parameter);
}

void shell_effect_link::set_listener(effect_link_listener* listener) {
    run_loop_effect_link::set_listener(listener);
    if (meter_)
        meter_->set_listening(listener != nullptr);
}

LevelPeaks shell_effect_link::take_levels() {
    return meter_ ? meter_->take() : LevelPeaks{};
}

// Defaults are stored before bind, so the first read through the service already finds them.
port_effect_link::port_effect_link(write_function write)
    : write_(std::move(write)), events_(this, stored_value) {
    for (const auto& spec : kParameterTable)
        values_[spec.identifier] = spec.default_value;
    bind(events_);
}

// events_ is destroyed before the base destructor runs, so the listener has to be disposed of
// here.
port_effect_link::~port_effect_link() {
    set_listener(nullptr);
}

float port_effect_link::stored_value(const void* instance, std::uint32_t parameter) {
    return static_cast<const port_effect_link*>(instance)->get_parameter(parameter);
}

void port_effect_link::port_value_received(std::uint32_t parameter, float value) {
    if (parameter >= kNumberOfParameters || !std::isfinite(value))
        return;
    if (values_[parameter] == value)
        return; // nothing new, or our own write reported back
    values_[parameter] = value;
    notify(parameter);
}

void port_effect_link::set_parameter(std::uint32_t parameter, float value) {
    if (parameter >= kNumberOfParameters || !std::isfinite(value))
        return;
    // Stored before the notification because the service reads values back through stored_value.
    values_[parameter] = value;
    // Names this link's listener as the sender, whereas notify passes null for changes from
    // outside.
    service().AUEventListenerNotify(listener_ref(), value_event(parameter));
    if (write_)
        write_(parameter, value);
}

float port_effect_link::get_parameter(std::uint32_t parameter) const {
    return parameter < kNumberOfParameters ? values_[parameter] : 0.0f;
}

// Keeps the highest peak per channel between reads: with 0.2 held, 0.7 then 0.4 leaves 0.7.
// Infinity passes the comparison, hence the finite check.
void port_effect_link::levels_received(LevelPeaks peaks) {
    // NaN fails every comparison, so it never raises a held peak.
    if (peaks.input > levels_.input && std::isfinite(peaks.input))
        levels_.input = peaks.input;
    if (peaks.output > levels_.output && std::isfinite(peaks.output))
        levels_.output = peaks.output;
}

// Reading resets the hold, so a second caller would miss these peaks.
LevelPeaks port_effect_link::take_levels() {
    return std::exchange(levels_, LevelPeaks{});
}

} // namespace kelvane
