# qor_library(<name> SOURCES <file>... [USES <library>...]): shared code, compiled once.
function(qor_library name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;USES")
    add_library(${name} STATIC ${ARG_SOURCES})
    if(NOT MSVC)
        target_compile_options(${name} PRIVATE -fno-exceptions)
    endif()
    target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${name})
    target_link_libraries(${name} PUBLIC ${ARG_USES})
endfunction()

add_custom_target(modules)
set(QOR_MODULE_FOLDER ${PROJECT_BINARY_DIR}/modules)

# qor_module(<S-function name> <source> <BlockType> [USES <library>...]): one loadable block.
# The members of a family name the same source, which is compiled once.
function(qor_module name source type)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "USES")
    cmake_path(GET source STEM family)
    if(NOT TARGET block_${family})
        qor_library(block_${family} SOURCES ${source} USES ${ARG_USES} qor_framework)
    endif()

    set(skeleton ${PROJECT_SOURCE_DIR}/simulink/h/module.cpp)
    if(QOR_MATLAB)
        matlab_add_mex(NAME ${name} MODULE ${QOR_MATLAB_RELEASE} SRC ${skeleton} LINK_TO block_${family})
        if(NOT WIN32)
            target_link_options(${name} PRIVATE LINKER:--no-undefined)
        endif()
    else()
        add_library(${name} MODULE ${skeleton})
        target_link_libraries(${name} PRIVATE block_${family})
        if(NOT WIN32 AND NOT QOR_FUZZ)
            target_link_options(${name} PRIVATE LINKER:--no-undefined)
            target_link_options(${name} PRIVATE LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map)
        endif()
    endif()
    target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${name} QOR_BLOCK_TYPE=${type})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${QOR_MODULE_FOLDER}
        RUNTIME_OUTPUT_DIRECTORY ${QOR_MODULE_FOLDER})
    add_dependencies(modules ${name})
endfunction()
