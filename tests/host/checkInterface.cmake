# Fails unless the stand-in's library LIBRARY exports the documented names that it is to offer, and besides them only
# what qorsim itself calls. READELF and OBJDUMP are the target's.
set(documented mexCallMATLAB mexCallMATLABWithTrap mexPrintf mxArrayToString mxCreateDoubleMatrix mxCreateString
    mxDestroyArray mxFree)
set(expected ${documented} qorSetMexServices)
list(SORT expected)

if(LIBRARY MATCHES "dll$")
    execute_process(COMMAND ${OBJDUMP} --private-headers ${LIBRARY} OUTPUT_VARIABLE headers)
    string(REGEX MATCH "Name Pointer. Table\n(\t[^\n]+\n)+" symbols "${headers}")
    string(REGEX REPLACE "Name Pointer. Table\n|\t\\[ *[0-9]+\\] " "" symbols "${symbols}")
else()
    execute_process(COMMAND ${READELF} --dyn-syms --wide ${LIBRARY} OUTPUT_VARIABLE table)
    string(REGEX MATCHALL "FUNC +GLOBAL +DEFAULT +[0-9]+ [^\n]+\n" symbols "${table}")  # defined here
    string(REGEX REPLACE ";?FUNC +GLOBAL +DEFAULT +[0-9]+ " "" symbols "${symbols}")
endif()
string(REGEX REPLACE "@[^\n]*" "" symbols "${symbols}")
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
if(NOT symbols STREQUAL expected)
    message(SEND_ERROR "${LIBRARY} exports ${symbols}, not ${expected}")
endif()
