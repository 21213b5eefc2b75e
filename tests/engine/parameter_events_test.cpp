/*
 * Checks how a parameter change travels from the effect to its listeners: a set or a notify marks
 * the parameter as pending for each listener registered for it, and the callbacks run later, when
 * the listener's RunLoop is pumped with a time in seconds. Recorder stands in for a listener and
 * logs what it receives, so a test alternates between changes and pumps and then looks at the log.
 * The engine is a listener too, on the effect's own loop, so a render sees new values only after
 * that loop has been pumped.
 */
#include "engine/kelvane.h"
#include "engine/parameter_events.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvane;

namespace {

struct Delivery {
    std::uint32_t type, id;
    float value;
    void* object;
};

struct Recorder {
    // user is the pointer given when the listener was created, object the one given with the
    // registration. listen passes the recorder as both.
    static void callback(void* user, void* object, const AudioUnitEvent* event, std::uint64_t,
                         float value) {
        auto* self = static_cast<Recorder*>(user);
        self->seen.push_back({event->mEventType, event->mArgument.mParameterID, value, object});
        // Disposes the listener from inside its own delivery, which the service has to survive
        // while it is still going through its listeners. Clearing the ref keeps the recorder from
        // holding one that is no longer valid.
        if (self->dispose_in_callback) {
            self->service->AUListenerDispose(self->listener);
            self->listener = nullptr;
        }
    }
    // Registers the address of this recorder, so it must stay where it is for as long as the loop
    // is pumped. If creation returned null, each registration would report kParamErr and fail the
    // test here.
    AUEventListenerRef listen(Kelvane& effect, RunLoop& loop, double interval,
                              std::initializer_list<std::uint32_t> ids) {
        service = &effect.event_service();
        listener = service->AUEventListenerCreate(&Recorder::callback, this, loop, interval, 0.05);
        for (std::uint32_t id : ids)
            EXPECT_EQ(
                service->AUEventListenerAddEventType(listener, this, effect.parameter_event(id)),
                kNoErr);
        return listener;
    }
    std::vector<Delivery> seen;
    ParameterEventService* service = nullptr;
    AUEventListenerRef listener = nullptr;
    bool dispose_in_callback = false;
};

TEST(ParameterEvents, SetSkipsTheSenderAndDeliversTheStoredValueOncePerSlot) {
    Kelvane effect;
    RunLoop loop;
    Recorder editor, other;
    editor.listen(effect, loop, 0.05, {WetMixLevel, RingModTone});
    other.listen(effect, loop, 0.05, {WetMixLevel});

    // The third argument names the sender, which gets no callback for its own change. The two wet
    // level sets therefore leave one delivery for other, with -20, and the editor hears only of
    // the tone.
    effect.SetParameter(WetMixLevel, -10.0f, editor.listener);
    effect.SetParameter(WetMixLevel, -20.0f, editor.listener); // overwrites the pending slot
    effect.SetParameter(RingModTone, 250.0f, other.listener);
    loop.Pump(0.0);
    ASSERT_EQ(other.seen.size(), 1u);
    EXPECT_EQ(other.seen[0].id, WetMixLevel);
    EXPECT_EQ(other.seen[0].value, -20.0f);
    EXPECT_EQ(other.seen[0].object, &other);
    ASSERT_EQ(editor.seen.size(), 1u);
    EXPECT_EQ(editor.seen[0].id, RingModTone);
    EXPECT_EQ(editor.seen[0].value, 250.0f);

    // Notify delivers whatever is stored when the loop runs, to every listener.
    effect.StoreParameter(WetMixLevel, -3.0f);
    // A null sender excludes nobody. The value is read at delivery: -3 is stored at the time of
    // the notify, yet both receive -4.
    effect.event_service().AUEventListenerNotify(nullptr, effect.parameter_event(WetMixLevel));
    effect.StoreParameter(WetMixLevel, -4.0f);
    loop.Pump(1.0);
    EXPECT_EQ(editor.seen.back().value, -4.0f);
    EXPECT_EQ(other.seen.back().value, -4.0f);

    // Gestures reach only listeners registered for them.
    effect.NotifyGesture(WetMixLevel, true);
    loop.Pump(2.0);
    EXPECT_EQ(editor.seen.size(), 2u);
}

// With an interval of 5 ms, a change that comes too soon is held back and not lost: pending stays
// true until a later pump finds it due.
TEST(ParameterEvents, AListenerIsCalledAtMostOncePerInterval) {
    Kelvane effect;
    RunLoop loop;
    Recorder engine;
    engine.listen(effect, loop, 0.005, {DryMixLevel, WetMixLevel});
    EXPECT_FALSE(loop.pending());
    effect.SetParameter(DryMixLevel, -1.0f);
    EXPECT_TRUE(loop.pending());
    loop.Pump(0.010);
    ASSERT_EQ(engine.seen.size(), 1u);
    EXPECT_FALSE(loop.pending());

    effect.SetParameter(WetMixLevel, -2.0f);
    loop.Pump(0.012); // 2 ms after the last delivery: not yet
    EXPECT_EQ(engine.seen.size(), 1u);
    EXPECT_TRUE(loop.pending()); // kept for the next pump
    // A clock made of frames / rate lands a hair early: still due.
    loop.Pump(0.010 + 240.0 / 48000.0 - 1e-12);
    ASSERT_EQ(engine.seen.size(), 2u);
    EXPECT_EQ(engine.seen[1].value, -2.0f);

    // Idle listeners deliver a lone change at once; a clock going back counts as due.
    effect.SetParameter(DryMixLevel, -5.0f);
    // Time 0 lies before the last delivery at about 0.015. If a negative gap counted as too soon,
    // the listener would stay mute until the clock caught up.
    loop.Pump(0.0);
    EXPECT_EQ(engine.seen.size(), 3u);
}

TEST(ParameterEvents, RegistrationErrorsAndDisposalInsideTheCallback) {
    Kelvane effect;
    Kelvane stranger;
    RunLoop loop;
    Recorder a, b;
    a.listen(effect, loop, 0.0, {SuboctaveMenu});
    b.listen(effect, loop, 0.0, {SuboctaveMenu});
    auto& service = effect.event_service();
    // kNumberOfParameters is one past the last valid id. An event that belongs to another effect
    // is turned down with the same error, whereas a null listener gives kParamErr.
    EXPECT_EQ(service.AUEventListenerAddEventType(a.listener, nullptr,
                                                  effect.parameter_event(kNumberOfParameters)),
              kInvalidParameterErr);
    EXPECT_EQ(service.AUEventListenerAddEventType(a.listener, nullptr, stranger.parameter_event(0)),
              kInvalidParameterErr);
    EXPECT_EQ(service.AUEventListenerAddEventType(nullptr, nullptr, effect.parameter_event(0)),
              kParamErr);
    EXPECT_EQ(service.AUEventListenerCreate(nullptr, nullptr, loop, 0, 0), nullptr);

    // a was registered before b and goes away during its own callback, yet b still gets this
    // change, and the next one reaches b alone.
    a.dispose_in_callback = true;
    effect.SetParameter(SuboctaveMenu, 1.0f);
    loop.Pump(0.0);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u); // the loop carried on past the disposed listener
    effect.SetParameter(SuboctaveMenu, 0.0f);
    loop.Pump(1.0);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 2u);
    EXPECT_EQ(service.AUListenerDispose(b.listener), kNoErr);
    EXPECT_EQ(service.AUListenerDispose(b.listener), kParamErr);
}

TEST(ParameterEvents, TheEngineCatchesUpOnlyThroughItsRunLoop) {
    Kelvane effect;
    effect.SetChannelCounts(1, 1);
    ASSERT_EQ(effect.DoInitialize(), kNoErr);
    float in[4] = {0.5f, 0.5f, 0.5f, 0.5f}, out[4];
    const float* ins[] = {in};
    float* outs[] = {out};
    effect.SetParameter(DryMixLevel, 0.0f);
    effect.SetParameter(WetMixLevel, -80.0f);
    ASSERT_EQ(effect.Render(ins, outs, 4), kNoErr);
    EXPECT_EQ(out[0], 0.0f); // nothing delivered yet: all gains still 0
    effect.run_loop().Pump(0.0);
    ASSERT_EQ(effect.Render(ins, outs, 4), kNoErr);
    // At 0 dB the dry gain is 1, so 0.5 comes out unchanged. The comparison is exact, so the wet
    // path at -80 dB must add nothing that a float near 0.5 could show.
    EXPECT_EQ(out[3], 0.5f);
}

} // namespace
