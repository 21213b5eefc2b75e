/*
 * Finds a likely intended name for a mistyped one. did_you_mean wraps the choice of closest_name
 * in message text, and closest_name ranks the candidates by edit_distance. An empty string means
 * no suggestion at both levels, so callers can append the result unconditionally.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kelvane::cli {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // Three rows of the optimal-string-alignment table.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    // Turning an empty prefix of a into j letters takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
            // Swapped neighbours cost one edit from two rows back: "ab" to "ba" is 1, not 2.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows: the finished one becomes previous, and the oldest is
        // reused as row.
        std::swap(before, previous);
        std::swap(previous, row);
    }
    return previous[b.size()];
}

std::string closest_name(std::string_view typed, std::span<const std::string> candidates) {
    // A third of the name may be wrong, at least one letter: "proces", "ring_tonee".
    const std::size_t allowed = std::max<std::size_t>(1, (typed.size() + 1) / 3);
    std::string best;
    // Starting one above the limit rejects distant names: six letters allow (6 + 1) / 3 = 2 edits,
    // so 3 fails. On a tie the earlier candidate stays.
    std::size_t best_distance = allowed + 1;
    for (const auto& candidate : candidates) {
        const std::size_t distance = edit_distance(typed, candidate);
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return best;
}

std::string did_you_mean(std::string_view typed, std::span<const std::string> candidates) {
    const std::string best = closest_name(typed, candidates);
    return best.empty() ? std::string() : "; did you mean \"" + best + "\"?";
}

} // namespace kelvane::cli
