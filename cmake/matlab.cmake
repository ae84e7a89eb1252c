# MATLAB's own headers and libraries, under the name of the stand-in's. MATLAB_MEX_FILE and the API's release are
# set for the whole build (settings.cmake), not only for the MEX targets as matlab_add_mex() would.
if(CMAKE_CROSSCOMPILING AND Matlab_ROOT_DIR)
    list(APPEND CMAKE_FIND_ROOT_PATH ${Matlab_ROOT_DIR})  # a MATLAB for the target, beside the cross compiler's own
endif()
find_package(Matlab REQUIRED COMPONENTS SIMULINK)
add_library(qor_mex INTERFACE)
target_include_directories(qor_mex SYSTEM INTERFACE ${Matlab_INCLUDE_DIRS} ${Matlab_SIMULINK_INCLUDE_DIR})
target_link_libraries(qor_mex INTERFACE ${Matlab_MEX_LIBRARY} ${Matlab_MX_LIBRARY})
