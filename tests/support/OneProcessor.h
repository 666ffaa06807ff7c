// SPDX-License-Identifier: MIT
// OneProcessor.h: the calling thread held to one of the processors it may run on, for as long as
// the object lives (threads it starts meanwhile inherit the mask), as on a one-processor machine.
#pragma once

#include <sched.h>

namespace pixelbay::test {

// The processors the calling thread may run on, by its affinity mask; 0 when it cannot be read.
inline int AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

class OneProcessor {
public:
    OneProcessor() {
        CPU_ZERO(&before_);
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &before_)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            held_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
    }
    ~OneProcessor() {
        if (held_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    bool held() const { return held_; }

private:
    cpu_set_t before_;
    bool held_ = false;
};

}  // namespace pixelbay::test
