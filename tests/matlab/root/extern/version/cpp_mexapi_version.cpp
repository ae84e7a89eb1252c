// Compiled into every MEX file by CMake's matlab_add_mex(): it tells the host the API that the file was built for.
#include "../include/mex.h"

extern "C" STRICT_ENTRY_POINT void mexfilerequiredapiversion(unsigned int* release, unsigned int* api) {
    *release = 0;
    *api = 0;
}
