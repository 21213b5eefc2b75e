/*
 * A single-line editor for text or numbers, with the number formatter that parses, clamps and
 * prints its values. key_down() edits text_ at caret_, and Enter passes the text through the
 * formatter, if there is one, before running the action. caret_ is a byte offset into UTF-8 text,
 * so moves and deletions step over whole characters. The selection is all or nothing, held in
 * all_selected_.
 */
#include "ui/toolkit/text_field.h"
#include "ui/toolkit/palette.h"

#include <cairo.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvane {

// Returns nothing for blank or malformed text, but pulls a number outside the limits to the
// nearest one: 150 with a maximum of 100 gives 100.
std::optional<double> number_formatter::number_from_string(std::string_view text) const {
    std::string s(text);
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos)
        return std::nullopt;
    s = s.substr(b, e - b + 1);
    // Plain decimal notation only: no hex, inf or nan spellings.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
              c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod must use up the whole string, which rejects "1e" and "1.2.3"; the finite test rejects
    // overflow such as "1e999".
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return std::nullopt;
    if (maximum_ && v > *maximum_)
        v = *maximum_;
    if (minimum_ && v < *minimum_)
        v = *minimum_;
    return v;
}

std::string number_formatter::string_from_number(double v) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    std::string s(buffer);
    // Trims the fixed four decimals: "2.5000" becomes "2.5" and "3.0000" becomes "3.". The zeros
    // of "100.0000" before the point survive because trimming stops there.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
    if (s == "-0")
        s = "0";
    return s;
}

text_field::text_field(rect frame) : view(frame) {}

void text_field::set_string_value(std::string text) {
    text_ = std::move(text);
    caret_ = text_.size();
    all_selected_ = false;
    set_needs_display();
}

// Parses the current text without changing it. Text the formatter refuses counts as 0; without a
// formatter strtod reads a leading number, so "12abc" gives 12.
float text_field::float_value() const {
    if (formatter_) {
        auto v = formatter_->number_from_string(text_);
        return v ? static_cast<float>(*v) : 0.0f;
    }
    return static_cast<float>(std::strtod(text_.c_str(), nullptr));
}

void text_field::set_float_value(float v) {
    set_string_value(formatter_ ? formatter_->string_from_number(v)
                                : number_formatter().string_from_number(v));
}

// Stores a copy, so f need not outlive the call; null removes the formatter. The text already
// shown isn't reformatted.
void text_field::set_formatter(const number_formatter* f) {
    if (f)
        formatter_ = *f;
    else
        formatter_.reset();
}

void text_field::become_first_responder() {
    focused_ = true;
    select_all();
}

// Leaves the text as typed, without parsing it or running the action.
void text_field::resign_first_responder() {
    focused_ = false;
    all_selected_ = false;
    set_needs_display();
}

void text_field::erase_selection() {
    if (all_selected_) {
        text_.clear();
        caret_ = 0;
        all_selected_ = false;
    }
}

namespace {
// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx: in é (C3
// A9) it holds for A9 but not for C3.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

bool text_field::key_down(const key_event& e) {
    switch (e.code) {
    case key::character:
        erase_selection();
        text_.insert(caret_, e.text);
        caret_ += e.text.size();
        break;
    case key::backspace:
        if (all_selected_) {
            erase_selection();
        } else if (caret_ > 0) {
            // Backs up to the character's first byte. In "aé" with the caret at 3, from goes 2,
            // then 1, and two bytes are erased.
            std::size_t from = caret_ - 1;
            while (from > 0 && is_continuation(text_[from]))
                --from;
            text_.erase(from, caret_ - from);
            caret_ = from;
        }
        break;
    case key::delete_forward:
        if (all_selected_) {
            erase_selection();
        } else if (caret_ < text_.size()) {
            std::size_t to = caret_ + 1;
            while (to < text_.size() && is_continuation(text_[to]))
                ++to;
            text_.erase(caret_, to - caret_);
        }
        break;
    case key::left:
        all_selected_ = false;
        // The decrement sits in the condition, so the loop needs no body; it stops on a first byte
        // or at 0.
        while (caret_ > 0 && is_continuation(text_[--caret_])) {
        }
        break;
    case key::right:
        all_selected_ = false;
        // Steps past the first byte, then past its continuation bytes.
        if (caret_ < text_.size())
            ++caret_;
        while (caret_ < text_.size() && is_continuation(text_[caret_]))
            ++caret_;
        break;
    case key::home:
        all_selected_ = false;
        caret_ = 0;
        break;
    case key::end:
        all_selected_ = false;
        caret_ = text_.size();
        break;
    case key::enter:
        if (formatter_) {
            auto v = formatter_->number_from_string(text_);
            if (!v)
                return true; // stays open until the text is a number
            // Shows the clamped, tidied number before the action reads the field.
            set_string_value(formatter_->string_from_number(*v));
        }
        // Runs a copy, so the action may replace action_ while it is running.
        if (auto action = action_)
            action(this);
        return true;
    default:
        // Returns straight away, so keys the field doesn't handle cause no redraw here.
        return view::key_down(e);
    }
    set_needs_display();
    return true;
}

// The window has already made the field first responder.
void text_field::mouse_down(const mouse_event&) {
    // Undoes the select-all made on gaining focus; the caret goes to the end wherever the click
    // fell.
    all_selected_ = false;
    caret_ = text_.size();
    set_needs_display();
}

void text_field::draw_rect(cairo_t* cr, const rect&) {
    rect b = bounds();
    fill_with_edge(cr, b, palette::kWhite, palette::kFieldEdge);

    // Measuring a fixed "0" keeps the line at the same height whatever the text, even when it is
    // empty.
    size line = measure_string("0", text_font);
    double text_y = b.mid_y() - line.height / 2.0;
    rect text_rect{3.0, text_y, b.width - 6.0, line.height};
    if (all_selected_ && !text_.empty()) {
        size sel = measure_string(text_, text_font);
        set_source_color(cr, palette::kFieldSelection);
        cairo_rectangle(cr, text_rect.x, text_rect.y, std::min(sel.width, text_rect.width),
                        text_rect.height);
        cairo_fill(cr);
    }
    draw_string_in_rect(cr, text_, text_rect, text_font, palette::kBlack, text_alignment::left);
    if (focused_ && !all_selected_) {
        double x = text_rect.x +
                   measure_string(std::string_view(text_).substr(0, caret_), text_font).width;
        set_source_color(cr, palette::kBlack);
        // Centring on a half unit makes the one-unit line fill a whole column: x 12.3 gives 12.5,
        // covering 12 to 13. The line width is the one fill_with_edge() set.
        cairo_move_to(cr, std::floor(x) + 0.5, text_rect.y);
        cairo_line_to(cr, std::floor(x) + 0.5, text_rect.max_y());
        cairo_stroke(cr);
    }
}

} // namespace kelvane
