// SPDX-License-Identifier: MIT
#include "jpeg/JpegErrorManager.h"

#include <cstdlib>
#include <string>

#include "image/Reporter.h"

namespace pixelbay {
namespace {

// Indexed by code - JpegTooManyScans.
const char* const AddonMessages[] = {
    "Scan number %d exceeds maximum scans (%d)",
    "Scan number %d exceeds maximum scans (%d) for a picture of this size",
};

}  // namespace

const char* JpegAddonFormat(int code) { return AddonMessages[code - JpegTooManyScans]; }

jpeg_error_mgr* InitJpegErrorManager(JpegErrorManager& manager) {
    jpeg_error_mgr* err = jpeg_std_error(&manager.pub);
    err->error_exit = JpegErrorExit;
    err->output_message = JpegOutputMessage;
    err->addon_message_table = AddonMessages;
    err->first_addon_message = JpegTooManyScans;
    err->last_addon_message = JpegTooManyScansForSize;
    return err;
}

void JpegErrorExit(j_common_ptr info) {
    // pub is the first member, so the library's pointer is the whole manager's address.
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // Without a backing store, the library asks for one only when its image buffers would go
    // beyond max_memory_to_use.
    if (info->err->msg_code == JERR_NO_BACKING_STORE) {
        manager->memoryRefused = true;
    } else {
        (*info->err->output_message)(info);
    }
    std::longjmp(manager->recovery, 1);
}

void JpegOutputMessage(j_common_ptr info) noexcept {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    // Called from inside the library: nothing may leave this frame as an exception. Should
    // memory for the message itself be lacking, the message is lost but the program goes on.
    try {
        Reporter{}.LibraryMessage(std::string(text));
    } catch (...) {
    }
}

void RaiseJpegError(j_common_ptr info, int code, int first, int second) {
    info->err->msg_code = code;
    info->err->msg_parm.i[0] = first;
    info->err->msg_parm.i[1] = second;
    (*info->err->error_exit)(info);
    // error_exit never returns; should a replaced one ever do so, stop here rather than go on.
    std::abort();
}

}  // namespace pixelbay
