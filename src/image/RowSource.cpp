// SPDX-License-Identifier: MIT
#include "image/RowSource.h"

#include "image/Reporter.h"

namespace pixelbay {

bool SourceEnd::Fail(const char* text) {
    if (Finish() && text != nullptr) Reporter{}.Report(text);
    return false;
}

bool Band::Reserve(std::size_t bytes) {
    if (failed_) return false;
    if (bytes <= size_ && block_) return true;
    block_ = AllocateBlock(bytes > 0 ? bytes : 1);
    size_ = block_ ? bytes : 0;
    if (!block_) {
        failed_ = true;
        Reporter{}.Report(noMemoryText_);
        return false;
    }
    return true;
}

}  // namespace pixelbay
