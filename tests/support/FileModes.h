// SPDX-License-Identifier: MIT
// FileModes.h: file modes as tests need them: a known umask, and modes that stop root as they
// stop anyone else, for tests of refusals that the capabilities of root would otherwise pass
// (the test suite runs as root in CI).
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

// Sets the umask for the life of the object, so that the expected modes are known.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// A folder nobody may write in while it lives, root included (see ModesApplyToRoot); writable
// again afterwards, so that it can be removed.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& path) : path_(path) {
        namespace fs = std::filesystem;
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    ~ReadOnlyFolder() { std::filesystem::permissions(path_, std::filesystem::perms::owner_all); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Whether the modes hold for this thread (and the threads it starts from now on).
    bool locked() const { return modes_.apply(); }

private:
    std::string path_;
    ModesApplyToRoot modes_;
};

}  // namespace pixelbay::test
