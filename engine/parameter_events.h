#pragma once

// Parameter-change notifications between an effect instance and its listeners (the engine's
// own handler, an open editor).
//
// A listener lives on one RunLoop and has one pending slot per parameter and event type: a
// notification marks the slot, a later one for the same parameter overwrites it (that is the
// value-change granularity), and nothing allocates after the listener exists. The owner of a
// run loop pumps it with its own clock: due listeners (at most one delivery per interval)
// receive, per marked slot in parameter order, the parameter's value stored at delivery time.
//
// Threading: a run loop is pumped by its owner thread. Notify (and the shell's SetParameter)
// may come from another thread than the pump: slots are atomic bit sets and values atomic
// floats. Creating and disposing listeners must not overlap a Notify or a Pump of the same
// service; in our hosts they happen at instantiation, editor open and close.

#include "engine/audio_types.h"
#include "engine/parameters.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvane {

class RunLoop;
class ParameterEventService;

class AUEventListener {
public:
    AUEventListener(const AUEventListener&) = delete;
    AUEventListener& operator=(const AUEventListener&) = delete;

    double interval() const { return interval_; }
    double granularity() const { return granularity_; }

private:
    friend class RunLoop;
    friend class ParameterEventService;
    AUEventListener(ParameterEventService& service, RunLoop& loop, AUEventListenerProc proc,
                    void* user_data, double interval, double granularity);

    static constexpr unsigned kEventKinds = 3;
    static constexpr unsigned kSlots = kEventKinds * kNumberOfParameters;
    // Slots in 64-bit words: one bit per slot in registered_ and pending_.
    static constexpr unsigned kWords = (kSlots + 63) / 64;
    static unsigned slot(std::uint32_t event_type, std::uint32_t id) {
        return event_type * kNumberOfParameters + id;
    }
    // One test for all the words: the audio thread asks before every render call.
    bool any_pending() const {
        std::uint64_t any = 0;
        for (const auto& word : pending_)
            any |= word.load(std::memory_order_acquire);
        return any != 0;
    }

    ParameterEventService& service_;
    RunLoop* loop_;
    AUEventListenerProc proc_;
    void* user_data_;
    double interval_;
    double granularity_;
    double last_delivery_ = 0.0;
    bool delivered_once_ = false;
    std::uint64_t registered_[kWords] = {};
    void* objects_[kSlots] = {};
    std::atomic<std::uint64_t> pending_[kWords] = {};
};

using AUEventListenerRef = AUEventListener*;

// The delivery side: listeners created on this loop are called when the owner pumps it.
// Owner thread only.
class RunLoop {
public:
    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // Delivers every due pending event; `now_seconds` is the owner's clock (the audio clock,
    // frames rendered / rate, for the plugin and the command line; a monotonic clock for an
    // editor). A clock that goes backwards counts as due. Costs one load when nothing is
    // pending, as between a host's blocks it almost always is.
    void Pump(double now_seconds) {
        if (pending())
            deliver(now_seconds);
    }
    // Whether a listener may have an event pending, so that a caller computes the clock for
    // Pump only then. Set by every notification after its slot, cleared by a delivery that
    // leaves nothing pending.
    bool pending() const { return marked_.load(std::memory_order_acquire); }

private:
    friend class ParameterEventService;
    void deliver(double now_seconds);
    void attach(AUEventListener* listener);
    void detach(AUEventListener* listener);

    std::vector<AUEventListener*> listeners_;
    std::atomic<bool> marked_ = false;
    bool pumping_ = false;
    bool has_holes_ = false;
};

// The notification service of one effect instance. Values are read through the `value_of`
// callback at delivery time.
class ParameterEventService {
public:
    using ValueSource = float (*)(const void* instance, std::uint32_t id);
    ParameterEventService(const void* instance, ValueSource value_of);
    ParameterEventService(const ParameterEventService&) = delete;
    ParameterEventService& operator=(const ParameterEventService&) = delete;
    ~ParameterEventService();

    // Control thread. Returns null if the listener cannot be created.
    AUEventListenerRef AUEventListenerCreate(AUEventListenerProc proc, void* user_data,
                                             RunLoop& loop, double interval_seconds,
                                             double granularity_seconds);
    // Control thread. Registers one event type; the parameter must be one of this instance's
    // sixteen, global scope, element 0.
    OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object,
                                         const AudioUnitEvent& event);
    // Control thread. Removes the listener; safe from inside its own callback.
    OSStatus AUListenerDispose(AUEventListenerRef listener);
    // Any thread. Marks the event pending for every registered listener except `sender`.
    OSStatus AUEventListenerNotify(AUEventListenerRef sender, const AudioUnitEvent& event);

    const void* instance() const { return instance_; }
    float value_of(std::uint32_t id) const { return value_of_(instance_, id); }

private:
    friend class RunLoop;
    OSStatus check_event(const AudioUnitEvent& event) const;

    const void* instance_;
    ValueSource value_of_;
    std::vector<std::unique_ptr<AUEventListener>> listeners_;
};

} // namespace kelvane
