// SPDX-License-Identifier: MIT
// JpegErrorManager.h: the error manager of one read or write. The library's fatal errors show
// their message and jump back to the recovery point; nothing of ours unwinds through the
// library. The manager lives in the frame of the call that owns the library object.
#pragma once

#include <csetjmp>

#include "jpeg/JpegLib.h"

namespace pixelbay {

struct JpegErrorManager {
    jpeg_error_mgr pub;     // first, so the library's pointer to it leads to the whole
    std::jmp_buf recovery;  // set by the reader or writer before its first library call
    // Set instead of showing a message when the library stopped because the work would take
    // more memory than it was allowed (max_memory_to_use): the caller reports that as the
    // allocation failure it is.
    bool memoryRefused = false;
};

// Fills the manager as jpeg_std_error does, with our error_exit and output_message, and
// returns the pointer that goes into the library object's `err`.
jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager& manager);

// The library's fatal-error exit: shows the message (or, for the memory limit, sets
// memoryRefused), then resumes at the recovery point.
[[noreturn]] void JpegErrorExit(j_common_ptr info);

// Shows the library's current message, as the library formats it, in the library's own
// channel of the Reporter.
void JpegOutputMessage(j_common_ptr info) noexcept;

// The printf format of one of our own messages (codes below).
const char* JpegAddonFormat(int code);

// Raises a fatal error with one of our own messages (codes below) as if the library had.
[[noreturn]] void RaiseJpegError(j_common_ptr info, int code, int first, int second);

// Our own messages, formatted by the library's format_message like its own.
enum JpegAddonMessage : int {
    JpegTooManyScans = 1000,  // "Scan number %d exceeds maximum scans (%d)"
    // "Scan number %d exceeds maximum scans (%d) for a picture of this size"
    JpegTooManyScansForSize = 1001,
};

}  // namespace pixelbay
