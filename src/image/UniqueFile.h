// UniqueFile.h: a new file under a name nobody else has, and the directory part of a path.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pixelbay {

// The directory that holds `path`: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// Creates a new, empty file in `directory` named `prefix`, a random hexadecimal number and
// `suffix`, opened write-only with `mode` (the umask applies). It is created exclusively, so
// nothing that already exists, not even a link, is ever written through; a name that is taken
// is tried again with another number. `digits` is the width of the number, with leading zeros;
// 0 writes a 32-bit number without them. Returns the descriptor, which the caller closes, and
// sets `path` to the file's full name. On failure returns -1 with errno kept (EEXIST when every
// name tried was taken) and `path` holding the last name tried.
int CreateUniqueFile(const std::string& directory, std::string_view prefix,
                     std::string_view suffix, mode_t mode, int digits, std::string& path);

}  // namespace pixelbay
