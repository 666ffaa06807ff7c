// SPDX-License-Identifier: MIT
#include "io/SignalCleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pixelbay {
namespace {

enum SlotState : int { Free = 0, Filling = 1, Ready = 2 };

struct Slot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free data");

// Enough for every worker of a batch and the window's files together; zero-initialised, so it
// costs no pages until used.
constexpr int SlotCount = 256;
std::array<Slot, SlotCount> Registered;

constexpr std::array<int, 3> CleanedSignals = {SIGINT, SIGTERM, SIGHUP};

// Set once at start, with the handler; read by it.
std::atomic<void (*)(int)> BeforeEnd{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

void RemoveRegisteredAndReraise(int signal) {
    const int savedErrno = errno;
    for (Slot& slot : Registered) {
        if (slot.state.load(std::memory_order_acquire) == Ready) ::unlink(slot.path);
    }
    if (void (*note)(int) = BeforeEnd.load(std::memory_order_acquire); note != nullptr) {
        note(signal);
    }
    // SA_RESETHAND gave the signal its default action back; it is blocked while this handler
    // runs, so it takes effect as the handler returns.
    ::raise(signal);
    errno = savedErrno;
}

}  // namespace

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
    if (this != &other) {
        Reset();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemoveOnSignal::Reset(const std::string& path) {
    if (slot_ >= 0) {
        Registered[static_cast<std::size_t>(slot_)].state.store(Free, std::memory_order_release);
        slot_ = -1;
    }
    if (path.empty() || path.size() >= PATH_MAX) return;
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = Registered[static_cast<std::size_t>(i)];
        int expected = Free;
        if (!slot.state.compare_exchange_strong(expected, Filling, std::memory_order_acquire)) {
            continue;
        }
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(Ready, std::memory_order_release);
        slot_ = i;
        return;
    }
}

void InstallSignalCleanup(void (*beforeEnd)(int signal)) {
    BeforeEnd.store(beforeEnd, std::memory_order_release);
    struct sigaction action {};
    action.sa_handler = RemoveRegisteredAndReraise;
    action.sa_flags = SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    // One cleanup at a time: the other signals wait until the first has done its work.
    for (const int signal : CleanedSignals) ::sigaddset(&action.sa_mask, signal);
    for (const int signal : CleanedSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;  // nohup and the like asked for it to be ignored
        }
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace pixelbay
