#pragma once
// Hands out one main editor view per request, bound to an effect.
// All entry points: UI thread.

#include "engine/product.h"
#include "ui/editor/effect_link.h"
#include "ui/editor/main_view.h"
#include "ui/editor/preferences_store.h"

#include <memory>
#include <string>

namespace kelvane {

class QLKelvaneViewFactory {
public:
    // Colours come from the per-user preferences file.
    QLKelvaneViewFactory() = default;
    // Colours come from this store instead (tests, tools).
    explicit QLKelvaneViewFactory(preferences_store preferences)
        : preferences_(std::move(preferences)) {}

    static unsigned interfaceVersion() { return 0; }
    static std::string description() { return std::string(kMakerName) + ": Kelvane"; }

    // Builds the view from its layout, configures it and binds it to au. The preferred size is
    // ignored: the view keeps its laid-out size. Null (after logging) if it cannot be built.
    std::unique_ptr<QLKelvaneView> uiViewForAudioUnit(effect_link* au, size preferred_size);

private:
    preferences_store preferences_;
};

} // namespace kelvane
