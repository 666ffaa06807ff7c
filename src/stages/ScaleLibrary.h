// SPDX-License-Identifier: MIT
// ScaleLibrary.h: libswscale, the resize stage's filter, loaded when a picture is first resized.
// Linked, it and libavutil bring some twenty libraries into every start of both programs
// (libavutil's hardware back ends: VA-API, VDPAU, OpenCL, X11), about 1.5 ms a process, for a
// resize that most runs never make. The library is loaded by its soname, the one the program
// was built against; a missing library is said, not a crash.
#pragma once

#include <string>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace pixelbay {

// The functions the resize stage calls, each the library's own.
struct ScaleLibrary {
    decltype(&sws_getContext) getContext = nullptr;
    decltype(&sws_freeContext) freeContext = nullptr;
    decltype(&sws_scale) scale = nullptr;
    decltype(&sws_frame_start) frameStart = nullptr;
    decltype(&sws_frame_end) frameEnd = nullptr;
    decltype(&sws_send_slice) sendSlice = nullptr;
    decltype(&sws_receive_slice) receiveSlice = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_buffer_create) bufferCreate = nullptr;
};

// The library, loaded on the first call (once for the process, from any thread; its log is
// then made quiet: its remarks are not ours to show); nothing when it cannot be loaded, with
// `reason` (the loader's message).
const ScaleLibrary* LoadScaleLibrary(std::string& reason);

}  // namespace pixelbay
