// The two ways an editor reaches its effect: in-process through the shell, and through a
// host's control ports.

#include "engine/kelvane.h"
#include "ui/editor/effect_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelvane;

namespace {

struct recorder : effect_link_listener {
    struct event {
        std::uint32_t parameter;
        float value;
    };
    std::vector<event> events;
    void effect_event_received(const effect_event& e, float value) override {
        events.push_back({e.parameter, value});
    }
};

} // namespace

TEST(EditorLinkTest, ChangesWithinTheGranularityArriveAsOneEventWithTheLatestValue) {
    Kelvane effect;
    shell_effect_link link(effect);
    recorder r;
    link.set_listener(&r);
    link.notify(WetMixLevel);
    link.pump(0.0); // first delivery at once
    ASSERT_EQ(r.events.size(), 1u);
    r.events.clear();

    effect.SetParameter(DryMixLevel, -70.0f);
    link.pump(0.01);
    effect.SetParameter(DryMixLevel, -60.0f);
    link.pump(0.03);
    EXPECT_TRUE(r.events.empty());
    link.pump(0.05);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].parameter, DryMixLevel);
    EXPECT_EQ(r.events[0].value, -60.0f);
    link.pump(1.0);
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(EditorLinkTest, ShellLinkNeverCallsItsOwnListenerBack) {
    Kelvane effect;
    shell_effect_link link(effect);
    recorder r;
    link.set_listener(&r);
    link.set_parameter(WetMixLevel, -6.0f);
    link.pump(1.0);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(effect.GetParameter(WetMixLevel), -6.0f);
    link.set_listener(nullptr);
    effect.SetParameter(WetMixLevel, -7.0f);
    link.pump(2.0);
    EXPECT_TRUE(r.events.empty());
}

TEST(EditorLinkTest, PortLinkBuffersHostValuesAndNeverWritesThemBack) {
    std::vector<std::pair<std::uint32_t, float>> written;
    port_effect_link link([&](std::uint32_t id, float v) { written.push_back({id, v}); });
    recorder r;
    link.set_listener(&r);
    EXPECT_EQ(link.get_parameter(Filter1Frequency), 880.0f); // the table's defaults at first

    link.port_value_received(WetMixLevel, -9.0f);
    link.port_value_received(WetMixLevel, -8.0f);
    EXPECT_TRUE(r.events.empty()); // held until the editor's run loop pumps
    link.pump(0.0);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].value, -8.0f);
    EXPECT_TRUE(written.empty());

    // The editor's own write goes out once; a host reporting it back changes nothing.
    link.set_parameter(DryMixLevel, -40.0f);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], (std::pair<std::uint32_t, float>{DryMixLevel, -40.0f}));
    link.port_value_received(DryMixLevel, -40.0f);
    link.port_value_received(SuboctaveAmount, NAN);
    link.port_value_received(99, 1.0f);
    link.pump(1.0);
    EXPECT_EQ(r.events.size(), 1u);
    EXPECT_EQ(link.get_parameter(SuboctaveAmount), -3.0f);
    EXPECT_EQ(written.size(), 1u);

    // A resynchronisation reaches the editor too.
    link.notify(DryMixLevel);
    link.pump(2.0);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1].value, -40.0f);
}
