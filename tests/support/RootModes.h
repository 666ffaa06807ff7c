// SPDX-License-Identifier: MIT
// RootModes.h: file modes that stop root as they stop anyone else, for tests of refusals that
// the capabilities of root would otherwise pass (the test suite runs as root in CI).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pixelbay::test {

// Without the capabilities that let root write where file modes forbid it (for this thread and
// the threads it starts from now on), so that a read-only folder stops root as anyone else.
class ModesApplyToRoot {
public:
    ModesApplyToRoot() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        }
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ModesApplyToRoot() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool apply() const { return ::geteuid() != 0 || lowered_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

}  // namespace pixelbay::test
