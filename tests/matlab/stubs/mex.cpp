// libmex with the documented names and nothing behind them: modules link against it, and never run.
#include <mex.h>

extern "C" {

int mexPrintf(const char*, ...) {
    return 0;
}
int mexCallMATLAB(int, mxArray*[], int, mxArray*[], const char*) {
    return 1;
}
mxArray* mexCallMATLABWithTrap(int, mxArray*[], int, mxArray*[], const char*) {
    return nullptr;
}

}  // extern "C"
