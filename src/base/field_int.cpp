#include "base/field_int.h"

#include <climits>
#include <cstdint>

namespace quenmar {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<int> ParseFieldInt(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    const char first = i < n ? text[i] : '\0';
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    std::int64_t magnitude = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        // Saturate well beyond the int range; the bound is all that matters then.
        if (magnitude <= INT64_C(1) << 40) magnitude = magnitude * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digitsStart) return std::nullopt;
    // A zero that was not written as a plain "0" ("+0", "-0") was never accepted.
    if (magnitude == 0 && first != '0') return std::nullopt;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string IntRangeText(int min, int max) {
    return "Please enter an integer between " + std::to_string(min) + " and " +
           std::to_string(max) + ".";
}

}  // namespace quenmar
