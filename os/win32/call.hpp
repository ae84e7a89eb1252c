// The conventions of a Windows call, for the sources in this folder.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "os/handle.hpp"
#include "os/result.hpp"

namespace qor::os {

inline Result lastFailure() {
    return failure(static_cast<int>(GetLastError()));
}

inline Result resultOf(BOOL succeeded) {
    return succeeded ? kDone : lastFailure();
}

inline HANDLE toWindows(NativeHandle native) {
    return reinterpret_cast<HANDLE>(native);
}

inline NativeHandle fromWindows(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

}  // namespace qor::os
