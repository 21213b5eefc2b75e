#pragma once
// What the editor's preset menu holds and does, apart from drawing: the factory presets, then
// the user presets found in the per-user folder, then "Save As…" and "Colours…"; the preset
// last chosen, and whether a control has moved since (its title gains a mark). Files are read
// and written through engine/user_presets.h, the same code the command-line tool uses.
// UI thread.

#include "engine/user_presets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class preset_menu {
public:
    enum class item_kind { factory, user, save_as, colours };

    // The user presets live in `folder` (user_preset_folder() in the editor, a test's own
    // folder in tests). The list is read at once.
    explicit preset_menu(std::string folder);

    // Reads the folder again (the menu is about to open, or a preset was saved).
    void refresh();
    const std::vector<std::string>& titles() const { return titles_; }
    item_kind kind_of(int index) const;
    bool is_preset(int index) const;

    // The values an item sets; nothing with `error` ("FILE:LINE: what is wrong") for a user
    // preset that cannot be read, or for an item that is no preset.
    std::optional<ParameterValues> values_of(int index, std::string& error) const;

    // The preset just applied, and the values it set.
    void set_current(int index, const ParameterValues& values);
    // A control moved (by the user or the host): the mark follows whether every value still
    // equals the preset's.
    void value_changed(std::uint32_t parameter, float value);
    // "Name", "Name *" once a control has moved, or "Presets" before any was chosen.
    std::string title() const;
    std::optional<int> current_index() const;
    bool modified() const { return differing_ != 0; }

    enum class save_outcome { saved, asks_to_replace, refused };
    // Saves `values` as NAME. An existing preset of that name (letters compared without case)
    // is replaced only when `replace` is set: otherwise the answer asks first. `message`
    // says what happened or why nothing was written. A saved preset becomes the current one.
    save_outcome save_as(std::string_view name, const ParameterValues& values, bool replace,
                         std::string& message);

private:
    std::string folder_;
    std::vector<UserPresetEntry> user_;
    std::vector<std::string> titles_;
    std::optional<std::string> current_name_;
    ParameterValues current_values_{};
    std::array<bool, kNumberOfParameters> differs_{};
    int differing_ = 0;
};

} // namespace kelvane
