#pragma once

// How an editor reaches the effect it edits. The editor and the effect share no memory: the
// editor writes parameters naming itself as the sender (so its own listener is not called
// back), reads current values, and receives change events through a listener that coalesces
// per parameter (0.05 s interval and granularity). Events reach the listener only when the
// editor's run loop pumps the link, so they arrive on the editor's thread between user events.
// All entry points: UI thread.

#include "engine/level_meter.h"
#include "engine/parameter_events.h"
#include "engine/parameters.h"

#include <cstdint>
#include <functional>

namespace kelvane {

class EffectShell;

// Event types, numbered as the host's notification service numbers them.
enum class effect_event_type : std::uint32_t {
    parameter_value_change = 0,
    property_change = 3,
};

struct effect_event {
    effect_event_type type = effect_event_type::parameter_value_change;
    std::uint32_t parameter = 0;
};

class effect_link_listener {
public:
    virtual void effect_event_received(const effect_event& event, float value) = 0;

protected:
    ~effect_link_listener() = default;
};

inline constexpr double kEditorNotificationInterval = 0.05; // seconds
inline constexpr double kEditorValueGranularity = 0.05;     // seconds

class effect_link {
public:
    virtual ~effect_link() = default;

    // Stores a value in the effect on behalf of the attached listener: every other listener
    // (host, engine, other editors) hears it, the sender does not.
    virtual void set_parameter(std::uint32_t parameter, float value) = 0;

    // The effect's current value of a parameter.
    virtual float get_parameter(std::uint32_t parameter) const = 0;

    // Attaches the editor's listener, for parameter-value-change events of all sixteen
    // parameters; nullptr detaches it and drops its pending events.
    virtual void set_listener(effect_link_listener* listener) = 0;

    // Posts a value-change event carrying the current value to every listener, the attached
    // one included (no sender).
    virtual void notify(std::uint32_t parameter) = 0;

    // Delivers the events that are due at `now` (monotonic seconds) to the listener.
    virtual void pump(double now) = 0;

    // The highest input and output peaks the effect measured since the last call; silence
    // from an effect that measures none.
    virtual LevelPeaks take_levels() { return {}; }
};

// The part both links share: the editor's listener lives on the link's own run loop (the
// editor's, pumped by pump()), registered for value changes of all sixteen parameters.
class run_loop_effect_link : public effect_link {
public:
    ~run_loop_effect_link() override;
    void set_listener(effect_link_listener* listener) override;
    void notify(std::uint32_t parameter) override;
    void pump(double now) override;

protected:
    run_loop_effect_link() = default;
    // Must be called once, from the derived constructor, before any other call.
    void bind(ParameterEventService& service) { service_ = &service; }
    AudioUnitEvent value_event(std::uint32_t parameter) const;
    ParameterEventService& service() const { return *service_; }
    AUEventListenerRef listener_ref() const { return listener_; }

private:
    static void dispatch(void* user_data, void* object, const AudioUnitEvent* event,
                         std::uint64_t host_time, float value);
    void remove_listener();

    ParameterEventService* service_ = nullptr;
    RunLoop loop_;
    AUEventListenerRef listener_ = nullptr;
    effect_link_listener* target_ = nullptr;
};

// In-process binding to an effect instance (tests, snapshots): writes go through the shell's
// SetParameter naming the editor's listener as sender; the engine hears them when its own run
// loop is pumped. With a meter, the levels are the ones its renderer notes, and the meter
// listens while an editor is attached.
class shell_effect_link final : public run_loop_effect_link {
public:
    explicit shell_effect_link(EffectShell& shell, LevelMeter* meter = nullptr);
    ~shell_effect_link() override;
    void set_parameter(std::uint32_t parameter, float value) override;
    float get_parameter(std::uint32_t parameter) const override;
    void set_listener(effect_link_listener* listener) override;
    LevelPeaks take_levels() override;

private:
    EffectShell& shell_;
    LevelMeter* meter_;
};

// Binding through a host's control ports (the LV2 UI): the link keeps the last value of each
// port; values from the host are buffered as pending events for the editor's run loop, and the
// editor's own writes go out through `write` and are remembered, so a host that reports them
// back changes nothing. Values from the host are never written back.
class port_effect_link final : public run_loop_effect_link {
public:
    using write_function = std::function<void(std::uint32_t parameter, float value)>;
    explicit port_effect_link(write_function write);
    ~port_effect_link() override;

    // A control value from the host (port event). Non-finite values are dropped.
    void port_value_received(std::uint32_t parameter, float value);
    // Peaks from the host's meter outputs: the highest are kept until taken. Values that are
    // not finite or not above 0 count as silence.
    void levels_received(LevelPeaks peaks);

    void set_parameter(std::uint32_t parameter, float value) override;
    float get_parameter(std::uint32_t parameter) const override;
    LevelPeaks take_levels() override;

private:
    static float stored_value(const void* instance, std::uint32_t parameter);

    write_function write_;
    float values_[kNumberOfParameters];
    LevelPeaks levels_;
    ParameterEventService events_;
};

} // namespace kelvane
