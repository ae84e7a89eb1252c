# How everything is compiled.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Programs lie beside the host's library and the folder of modules.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

include_directories(${PROJECT_SOURCE_DIR})

# One interface of the host for every translation unit, the static libraries included: the interleaved-complex API of
# the MEX files, and the level-2 S-function. The stand-in host is built the same way, so what compiles here compiles
# there. qor_library() and qor_module() add each unit's S_FUNCTION_NAME.
set(QOR_MATLAB_RELEASE R2018a)
add_compile_definitions(MATLAB_MEX_FILE MATLAB_DEFAULT_RELEASE=${QOR_MATLAB_RELEASE} S_FUNCTION_LEVEL=2)

# No contraction and no fast-math: results agree from one build to the next. Microsoft's compiler (untried) contracts
# nothing unless told to.
if(MSVC)
    add_compile_options(/fp:precise /utf-8)
    set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreaded)  # as -static: a module needs no library that MATLAB does not bring
else()
    add_compile_options(-ffp-contract=off -fno-math-errno -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()

if(WIN32)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
    if(NOT MSVC)
        add_link_options(-static)
    endif()
else()
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(LINKER:--gc-sections LINKER:--as-needed)
endif()

find_program(QOR_CCACHE ccache)
if(QOR_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QOR_CCACHE})
endif()
