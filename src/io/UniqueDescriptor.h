// SPDX-License-Identifier: MIT
// UniqueDescriptor.h: the one owner of a raw file descriptor. It closes the descriptor when it
// goes, unless the descriptor was handed over; moving it hands the ownership on.
#pragma once

#include <utility>

namespace pixelbay {

class UniqueDescriptor {
public:
    UniqueDescriptor() = default;  // owns nothing
    // Takes `fd` (nothing when it is negative).
    explicit UniqueDescriptor(int fd) : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueDescriptor() { Close(); }
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor, or -1.
    int get() const { return fd_; }
    // Hands the descriptor over: the caller closes it from then on.
    int Release() { return std::exchange(fd_, -1); }
    // Closes the descriptor now. False when close reported an error; errno is kept from it
    // then, and left as it was otherwise.
    bool Close();

private:
    int fd_ = -1;
};

// A new descriptor of the same open file (position and status shared) that closes on exec;
// nothing, with errno, when none can be had.
UniqueDescriptor Duplicate(int fd);

}  // namespace pixelbay
