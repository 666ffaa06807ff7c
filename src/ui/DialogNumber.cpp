// SPDX-License-Identifier: MIT
#include "ui/DialogNumber.h"

#include <limits>

namespace pixelbay {

std::optional<std::uint32_t> ParseDialogNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : trimmed) {
        // Only ASCII digits count; QChar::isDigit() would let in those of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text:
        // 4294967295 passes, 4294967296 gives nothing.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t DialogNumberSetting(const QString& text) {
    const std::uint32_t value = ParseDialogNumber(text).value_or(0);
    constexpr auto Max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // For example, 3000000000 is stored as 2147483647.
    return static_cast<std::int32_t>(value > Max ? Max : value);
}

}  // namespace pixelbay
