// SPDX-License-Identifier: MIT
// DialogNumber.h: how the dialogs read and write the numbers in their edit boxes.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace pixelbay {

// The unsigned decimal number an edit box holds: optional spaces around one or more digits.
// Nothing for any other text (letters, a sign, an empty box) or a number beyond 32 bits.
std::optional<std::uint32_t> ParseDialogNumber(const QString& text);

// What OK stores from an edit box: its number, 0 when the text is not a number, and at most
// INT32_MAX so that a huge typed number never turns negative in a 32-bit setting.
std::int32_t DialogNumberSetting(const QString& text);

}  // namespace pixelbay
