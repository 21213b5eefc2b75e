#pragma once
// A one-line editable text field and the number formatter that can guard it.

#include "ui/toolkit/text.h"
#include "ui/toolkit/view.h"

#include <functional>
#include <optional>
#include <string>

namespace kelvane {

// Reads and writes numbers; a number outside [minimum, maximum] is brought to the nearer end.
class number_formatter {
public:
    void set_minimum(std::optional<double> v) { minimum_ = v; }
    void set_maximum(std::optional<double> v) { maximum_ = v; }
    std::optional<double> minimum() const { return minimum_; }
    std::optional<double> maximum() const { return maximum_; }

    // A finite decimal number, surrounding spaces allowed; nothing for anything else.
    std::optional<double> number_from_string(std::string_view text) const;
    // Up to four decimals, without trailing zeros ("880", "0.6", "-12.25").
    std::string string_from_number(double v) const;

private:
    std::optional<double> minimum_;
    std::optional<double> maximum_;
};

class text_field : public view {
public:
    explicit text_field(rect frame);

    const std::string& string_value() const { return text_; }
    void set_string_value(std::string text);
    // Through the formatter when there is one; 0 for text that is not a number.
    float float_value() const;
    void set_float_value(float v);

    // Null removes it. The field keeps its own copy.
    void set_formatter(const number_formatter* f);
    number_formatter* formatter() { return formatter_ ? &*formatter_ : nullptr; }

    // Sent on Enter, after the formatter has accepted the text (rewriting it); with a
    // formatter, text that is not a number keeps the field editing and sends nothing.
    void set_action(std::function<void(text_field*)> action) { action_ = std::move(action); }
    // Selects the whole text (typing replaces it), as a field does when it takes focus.
    void select_all() {
        all_selected_ = true;
        caret_ = text_.size();
        set_needs_display();
    }

    font text_font = font::system(10.0);

    bool accepts_first_responder() const override { return true; }
    void become_first_responder() override;
    void resign_first_responder() override;
    bool key_down(const key_event& e) override;
    void mouse_down(const mouse_event& e) override;
    void draw_rect(cairo_t* cr, const rect& dirty) override;

private:
    void erase_selection();

    std::string text_;
    std::size_t caret_ = 0; // byte offset, always at a character boundary
    bool all_selected_ = false;
    bool focused_ = false;
    std::optional<number_formatter> formatter_;
    std::function<void(text_field*)> action_;
};

} // namespace kelvane
