/*
 * Words the error for a search that passes its hit bound.
 */
#include "search/layout/HitBudget.h"

#include <string>

namespace varnis {

std::string TooManyTablesText(std::size_t most) {
    const std::string digits = std::to_string(most);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Commas go where the digits left divide by three: 2000000 gets them at i = 1 and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return "More than " + grouped + " tables match these offsets: give more of them";
}

} // namespace varnis
