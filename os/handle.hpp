// A scoped handle to something that the operating system holds for us: a file, a process, a socket.
#pragma once

#include <cstdint>
#include <utility>

namespace qor::os {

using NativeHandle = std::intptr_t;     // a descriptor, a process id or a HANDLE
constexpr NativeHandle kNoHandle = -1;  // both systems mark "none" like this

template <void (*Release)(NativeHandle)>
class Handle {
public:
    Handle() = default;
    explicit Handle(NativeHandle native) : native_(native) {}
    Handle(Handle&& other) noexcept : native_(other.detach()) {}
    Handle& operator=(Handle other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    ~Handle() {
        if (isOpen())
            Release(native_);
    }

    bool isOpen() const { return native_ != kNoHandle; }
    NativeHandle native() const { return native_; }

    // The caller takes over the duty to release it.
    NativeHandle detach() { return std::exchange(native_, kNoHandle); }

private:
    NativeHandle native_ = kNoHandle;
};

}  // namespace qor::os
