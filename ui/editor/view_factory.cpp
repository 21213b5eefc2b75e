/*
 * Builds one view per call with the factory's own colour store; awakeFromNib runs before setAU,
 * and a std::exception up to that point gives null, the partly built view being freed.
 */
#include "ui/editor/view_factory.h"

#include "ui/toolkit/log.h"

#include <exception>

namespace kelvane {

std::unique_ptr<QLKelvaneView> QLKelvaneViewFactory::uiViewForAudioUnit(effect_link* au, size) {
    std::unique_ptr<QLKelvaneView> view;
    try {
        view = std::make_unique<QLKelvaneView>(
            rect{0.0, 0.0, QLKelvaneView::kWidth, QLKelvaneView::kHeight}, preferences_);
        view->awakeFromNib();
    } catch (const std::exception&) {
        log_message("Kelvane: Unable to load nib for view.");
        return nullptr;
    }
    view->setAU(au);
    return view;
}

} // namespace kelvane
