// SPDX-License-Identifier: MIT
// Quoting.h: names as the converter prints them. A name can hold anything but '/' and NUL; one
// with a control character, a byte that is not UTF-8 or a C1 control would move the cursor,
// recolour the terminal or forge a line of its own. Such names are shown quoted as a shell
// reads them back ('a'$'\n''b.jpg'), as GNU tools do; other names are left alone.
#pragma once

#include <string>
#include <string_view>

namespace pixelbay {

// Whether `name` shows as itself on a terminal.
bool IsPrintableName(std::string_view name);

// `name` itself when printable, else its shell-quoted form.
std::string ShownName(std::string_view name);

// 'name' when printable, else its shell-quoted form: for texts that quote every name.
std::string QuotedName(std::string_view name);

// The text as a JSON string literal, quotes included. Bytes that are not UTF-8 become the
// escapes \udc80 to \udcff, which Python's os.fsencode turns back into the very bytes.
std::string JsonString(std::string_view text);

}  // namespace pixelbay
