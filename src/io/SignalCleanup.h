// SPDX-License-Identifier: MIT
// SignalCleanup.h: files that must not outlive the program when SIGINT, SIGTERM or SIGHUP ends
// it (siblings being written, temporary files). Each name is registered while its file exists;
// the handler that the front ends install removes every registered name, then lets the signal
// end the program as it would have.
//
// This is the one table the whole process shares: a signal handler can reach nothing else. It
// is fixed in size and lock-free, so that registering and removing cost no allocation and the
// handler does only what is async-signal-safe (unlink, sigaction, raise).
#pragma once

#include <string>

namespace pixelbay {

// Registers one name for removal on those signals while it lives. A name longer than the
// table's slots, or one that finds the table full, is not registered (the file is still
// removed by its owner on every ordinary path).
class RemoveOnSignal {
public:
    RemoveOnSignal() = default;
    explicit RemoveOnSignal(const std::string& path) { Reset(path); }
    ~RemoveOnSignal() { Reset(); }
    RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Forgets the name registered so far, then registers `path` (nothing when it is empty).
    void Reset(const std::string& path = {});
    bool IsRegistered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// Installs the handler for SIGINT, SIGTERM and SIGHUP (a signal that was ignored when the
// program started stays ignored). Called once by each front end at start. `beforeEnd`, when
// given, is called by the handler once the files are removed, before the signal ends the
// program (the converter says there what its batch did); it must be async-signal-safe.
void InstallSignalCleanup(void (*beforeEnd)(int signal) = nullptr);

}  // namespace pixelbay
