// The program's side of the shared library that modules link to.
#pragma once

#include <mex.h>

namespace qor::host {

// What answers a module's calls. Without `print`, messages go to standard error.
struct MexServices {
    void* context = nullptr;
    void (*print)(void* context, const char* text) = nullptr;
    // Null on success, else the message of the failure. Without `trapped` the running block's error status is set.
    const char* (*call)(void* context, bool trapped, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                        const char* name) = nullptr;
};

}  // namespace qor::host

QOR_MEX_API void qorSetMexServices(const qor::host::MexServices* services);
