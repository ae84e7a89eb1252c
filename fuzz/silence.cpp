// In every fuzzer: what the code under test prints goes nowhere.
#include "host/mexLibrary.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const qor::host::MexServices silent = {nullptr, [](void*, const char*) {}};
    qorSetMexServices(&silent);
    return 0;
}
