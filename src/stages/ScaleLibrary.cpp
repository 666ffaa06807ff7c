// SPDX-License-Identifier: MIT
// ScaleLibrary.cpp: libswscale opened with dlopen and its functions looked up once.
#include "stages/ScaleLibrary.h"

#include <dlfcn.h>

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace pixelbay {
namespace {

struct Loaded {
    ScaleLibrary library;
    bool ok = false;
    std::string reason;
};

template <typename Function>
bool Find(void* handle, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(handle, name));
    return into != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // libavutil comes with it (libswscale needs it); the symbols of both are found through the
    // one handle. The handle stays open for the process.
    void* handle = ::dlopen(PIXELBAY_SWSCALE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        loaded.reason = error != nullptr ? error : PIXELBAY_SWSCALE_SONAME;
        return loaded;
    }
    ScaleLibrary& l = loaded.library;
    decltype(&av_log_set_level) setLogLevel = nullptr;
    loaded.ok =
        Find(handle, "sws_getContext", l.getContext) &&
        Find(handle, "sws_freeContext", l.freeContext) && Find(handle, "sws_scale", l.scale) &&
        Find(handle, "sws_frame_start", l.frameStart) &&
        Find(handle, "sws_frame_end", l.frameEnd) && Find(handle, "sws_send_slice", l.sendSlice) &&
        Find(handle, "sws_receive_slice", l.receiveSlice) &&
        Find(handle, "av_frame_alloc", l.frameAlloc) &&
        Find(handle, "av_frame_free", l.frameFree) &&
        Find(handle, "av_buffer_create", l.bufferCreate) &&
        Find(handle, "av_log_set_level", setLogLevel);
    if (!loaded.ok) {
        loaded.reason = std::string(PIXELBAY_SWSCALE_SONAME) + " lacks a function it should have";
        return loaded;
    }
    setLogLevel(AV_LOG_QUIET);
    return loaded;
}

}  // namespace

const ScaleLibrary* LoadScaleLibrary(std::string& reason) {
    // Loaded once and never changed after: the one process-wide state of the core, as the
    // dynamic loader's own.
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.ok) {
        reason = loaded.reason;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace pixelbay
