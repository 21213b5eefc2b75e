/*
 * Carries parameter events from notifier to callback as bits rather than as a queue. Notify sets a
 * bit in each registered listener and flags that listener's run loop; deliver later takes the
 * bits, turns each back into an event and calls the listener. The service owns the listeners,
 * while a loop and its listeners hold plain pointers to each other, so whichever side goes first
 * has to unhook itself from the other. A listener receives nothing until
 * AUEventListenerAddEventType has registered an event for it.
 */
#include "engine/parameter_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kelvane {

namespace {
// Clock jitter of an audio clock computed as frames / rate must not skip a due delivery.
constexpr double kClockTolerance = 1e-9;
} // namespace

AUEventListener::AUEventListener(ParameterEventService& service, RunLoop& loop,
                                 AUEventListenerProc proc, void* user_data, double interval,
                                 double granularity)
    : service_(service), loop_(&loop), proc_(proc), user_data_(user_data), interval_(interval),
      granularity_(granularity) {}

RunLoop::~RunLoop() {
    // The listeners belong to their service and may outlive the loop; a null loop_ keeps their
    // later disposal from calling detach on a dead loop.
    for (AUEventListener* listener : listeners_)
        if (listener)
            listener->loop_ = nullptr;
}

void RunLoop::attach(AUEventListener* listener) {
    listeners_.push_back(listener);
}

void RunLoop::detach(AUEventListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return;
    // Erasing during a pump would move the later listeners down one index, and the loop in deliver
    // would step over one.
    if (pumping_) {
        *it = nullptr; // the pump skips the hole and compacts afterwards
        has_holes_ = true;
    } else {
        listeners_.erase(it);
    }
}

void RunLoop::deliver(double now_seconds) {
    const std::uint64_t host_time = now_seconds > 0.0 && std::isfinite(now_seconds)
                                        ? static_cast<std::uint64_t>(now_seconds * 1e9)
                                        : 0;
    // A callback may pump the same loop again; only the outermost call compacts, since an outer
    // one still relies on its index.
    const bool outer = !pumping_;
    pumping_ = true;
    // Cleared before the slots are read: a notification from now on marks the loop again.
    marked_.store(false, std::memory_order_seq_cst);
    // By index, because a callback that creates a listener can reallocate the vector.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        AUEventListener* listener = listeners_[i];
        if (!listener || !listener->any_pending())
            continue;
        // With an interval of 0.01 s, an elapsed time of 0.0099999999 s is already due, as the
        // threshold is 0.009999999 s.
        const double elapsed = now_seconds - listener->last_delivery_;
        if (listener->delivered_once_ && elapsed >= 0.0 &&
            elapsed < listener->interval_ - kClockTolerance)
            continue;
        listener->delivered_once_ = true;
        listener->last_delivery_ = now_seconds;
        std::uint64_t words[AUEventListener::kWords];
        // Taken before any callback runs, so an event notified from inside one sets a fresh bit
        // and waits for a later delivery.
        for (unsigned w = 0; w < AUEventListener::kWords; ++w)
            words[w] = listener->pending_[w].exchange(0, std::memory_order_acq_rel);
        const ParameterEventService& service = listener->service_;
        bool disposed = false;
        for (unsigned w = 0; w < AUEventListener::kWords && !disposed; ++w)
            for (std::uint64_t bits = words[w]; bits != 0;) {
                // Undoes AUEventListener::slot: with 28 parameters, bit 6 of word 1 is slot 70,
                // event type 2 of parameter 14. Events therefore go out by type, then by
                // parameter, not in order of arrival.
                const unsigned slot = 64 * w + static_cast<unsigned>(__builtin_ctzll(bits));
                bits &= bits - 1;
                AudioUnitEvent event{};
                event.mEventType = slot / kNumberOfParameters;
                event.mArgument = {service.instance(), slot % kNumberOfParameters, kGlobalScope, 0};
                const float value = service.value_of(event.mArgument.mParameterID);
                listener->proc_(listener->user_data_, listener->objects_[slot], &event, host_time,
                                value);
                // Only the pointers are compared, as the listener may already be freed; its
                // remaining bits are dropped.
                if (listeners_[i] != listener) {
                    disposed = true; // by its own callback
                    break;
                }
            }
    }
    if (outer) {
        pumping_ = false;
        if (has_holes_) {
            std::erase(listeners_, nullptr);
            has_holes_ = false;
        }
    }
    // A listener not yet due keeps its events for a later pump.
    for (const AUEventListener* listener : listeners_)
        if (listener && listener->any_pending()) {
            // The flag was cleared at the start, so without this Pump would return early until
            // another notification came.
            marked_.store(true, std::memory_order_release);
            break;
        }
}

ParameterEventService::ParameterEventService(const void* instance, ValueSource value_of)
    : instance_(instance), value_of_(value_of) {}

ParameterEventService::~ParameterEventService() {
    for (auto& listener : listeners_)
        if (listener->loop_)
            listener->loop_->detach(listener.get());
}

AUEventListenerRef ParameterEventService::AUEventListenerCreate(AUEventListenerProc proc,
                                                                void* user_data, RunLoop& loop,
                                                                double interval_seconds,
                                                                double granularity_seconds) {
    if (!proc)
        return nullptr;
    try {
        std::unique_ptr<AUEventListener> listener(new AUEventListener(
            *this, loop, proc, user_data, interval_seconds, granularity_seconds));
        // Room in both vectors comes first, so neither push_back can throw and leave a listener
        // owned but not attached.
        listeners_.reserve(listeners_.size() + 1);
        loop.listeners_.reserve(loop.listeners_.size() + 1);
        AUEventListener* raw = listener.get();
        listeners_.push_back(std::move(listener));
        loop.attach(raw);
        return raw;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Also guards the slot index: id 28 of event type 0 would land on slot 28, which is parameter 0 of
// type 1.
OSStatus ParameterEventService::check_event(const AudioUnitEvent& event) const {
    if (event.mEventType > kAudioUnitEvent_EndParameterChangeGesture)
        return kParamErr;
    const AudioUnitParameter& p = event.mArgument;
    if (p.mAudioUnit != instance_ || p.mScope != kGlobalScope || p.mElement != 0 ||
        p.mParameterID >= kNumberOfParameters)
        return kInvalidParameterErr;
    return kNoErr;
}

OSStatus ParameterEventService::AUEventListenerAddEventType(AUEventListenerRef listener,
                                                            void* object,
                                                            const AudioUnitEvent& event) {
    if (!listener || &listener->service_ != this)
        return kParamErr;
    if (OSStatus status = check_event(event); status != kNoErr)
        return status;
    const unsigned slot = AUEventListener::slot(event.mEventType, event.mArgument.mParameterID);
    listener->registered_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    // Registering the same event again replaces its object.
    listener->objects_[slot] = object;
    return kNoErr;
}

OSStatus ParameterEventService::AUListenerDispose(AUEventListenerRef listener) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [listener](const auto& owned) { return owned.get() == listener; });
    if (!listener || it == listeners_.end())
        return kParamErr;
    // Must precede the erase, which frees the listener the loop still points to.
    if (listener->loop_)
        listener->loop_->detach(listener);
    listeners_.erase(it);
    return kNoErr;
}

OSStatus ParameterEventService::AUEventListenerNotify(AUEventListenerRef sender,
                                                      const AudioUnitEvent& event) {
    if (OSStatus status = check_event(event); status != kNoErr)
        return status;
    const unsigned slot = AUEventListener::slot(event.mEventType, event.mArgument.mParameterID);
    const unsigned word = slot / 64;
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    for (const auto& listener : listeners_)
        if (listener.get() != sender && (listener->registered_[word] & bit) != 0) {
            // The bit goes in before the flag: deliver clears the flag and then reads the bits, so
            // a bit it misses leaves the flag set for the next pump.
            listener->pending_[word].fetch_or(bit, std::memory_order_acq_rel);
            if (listener->loop_)
                listener->loop_->marked_.store(true, std::memory_order_seq_cst);
        }
    return kNoErr;
}

} // namespace kelvane
