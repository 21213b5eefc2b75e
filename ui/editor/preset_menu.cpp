/*
 * Presents factory presets, user presets and two commands as one flat list of titles, and tracks
 * how far the controls have moved from the current preset. A menu index is resolved by its
 * position in that list, so it holds until the next refresh. The current preset is remembered by
 * name and values instead, and so survives a rebuilt list.
 */
#include "ui/editor/preset_menu.h"

#include "engine/presets.h"

namespace kelvane {

namespace {

constexpr const char* kSaveAsTitle = "Save As\xE2\x80\xA6";
constexpr const char* kColoursTitle = "Colours\xE2\x80\xA6";
constexpr int kFactoryCount = static_cast<int>(kFactoryPresets.size());

} // namespace

preset_menu::preset_menu(std::string folder) : folder_(std::move(folder)) {
    refresh();
}

// user_ and titles_ are rebuilt together because indexes are translated through both.
void preset_menu::refresh() {
    user_ = list_user_presets(folder_);
    titles_.clear();
    for (const FactoryPreset& p : kFactoryPresets)
        titles_.emplace_back(p.name);
    for (const UserPresetEntry& e : user_)
        titles_.push_back(e.name);
    titles_.emplace_back(kSaveAsTitle);
    titles_.emplace_back(kColoursTitle);
}

// With three user presets after F factory ones, F to F + 2 are user, F + 3 is save_as and F + 4 is
// colours. Out-of-range indexes also come out as colours, so check is_preset or the range first.
preset_menu::item_kind preset_menu::kind_of(int index) const {
    if (index >= 0 && index < kFactoryCount)
        return item_kind::factory;
    if (index >= kFactoryCount && index < kFactoryCount + static_cast<int>(user_.size()))
        return item_kind::user;
    return index == static_cast<int>(titles_.size()) - 2 ? item_kind::save_as : item_kind::colours;
}

bool preset_menu::is_preset(int index) const {
    return index >= 0 && index < kFactoryCount + static_cast<int>(user_.size());
}

// An index that is no preset leaves error untouched.
std::optional<ParameterValues> preset_menu::values_of(int index, std::string& error) const {
    if (!is_preset(index))
        return std::nullopt;
    if (kind_of(index) == item_kind::factory)
        return kFactoryPresets[static_cast<std::size_t>(index)].values;
    return read_user_preset(user_[static_cast<std::size_t>(index - kFactoryCount)].path, error);
}

void preset_menu::set_current(int index, const ParameterValues& values) {
    if (!is_preset(index))
        return;
    current_name_ = titles_[static_cast<std::size_t>(index)];
    current_values_ = values;
    differs_.fill(false);
    differing_ = 0;
}

void preset_menu::value_changed(std::uint32_t parameter, float value) {
    if (!current_name_ || parameter >= kNumberOfParameters)
        return;
    // The comparison is exact, and the count changes when a parameter's state flips. From a preset
    // value of 0.5, moving to 0.7 counts one, going on to 0.9 adds nothing, and returning to 0.5
    // clears it.
    const bool differs = value != current_values_[parameter];
    if (differs != differs_[parameter])
        differing_ += differs ? 1 : -1;
    differs_[parameter] = differs;
}

std::string preset_menu::title() const {
    if (!current_name_)
        return "Presets";
    return differing_ ? *current_name_ + " *" : *current_name_;
}

// Empty too when the current preset's file has gone from the list since it was chosen.
std::optional<int> preset_menu::current_index() const {
    if (!current_name_)
        return std::nullopt;
    for (std::size_t i = 0; i < titles_.size(); ++i)
        if (is_preset(static_cast<int>(i)) && titles_[i] == *current_name_)
            return static_cast<int>(i);
    return std::nullopt;
}

preset_menu::save_outcome preset_menu::save_as(std::string_view name, const ParameterValues& values,
                                               bool replace, std::string& message) {
    if (std::string problem = user_preset_name_problem(name); !problem.empty()) {
        message = problem;
        return save_outcome::refused;
    }
    // An existing preset keeps its own spelling of the name.
    const std::optional<UserPresetEntry> existing = find_user_preset(name, folder_);
    // Nothing has been written yet; the caller asks, then calls again with replace set.
    if (existing && !replace) {
        message = "\xE2\x80\x9C" + existing->name +
                  "\xE2\x80\x9D exists: Enter again replaces it, Escape keeps it";
        return save_outcome::asks_to_replace;
    }
    // Reusing the existing path overwrites that file instead of adding a second one spelled
    // differently.
    const std::string path = existing ? existing->path : user_preset_path(name, folder_);
    std::string error;
    if (!write_user_preset(path, values, existing.has_value(), error)) {
        message = error;
        return save_outcome::refused;
    }
    const std::string saved = existing ? existing->name : std::string(name);
    // Reached after a successful write, so a refused save leaves the list, the current preset and
    // its mark as they were.
    refresh();
    current_name_ = saved;
    current_values_ = values;
    differs_.fill(false);
    differing_ = 0;
    message = "Saved \xE2\x80\x9C" + saved + "\xE2\x80\x9D in " + folder_;
    return save_outcome::saved;
}

} // namespace kelvane
