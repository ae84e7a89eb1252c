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
set(QOR_NAMED_MODULE_FOLDER ${QOR_MODULE_FOLDER})

# qor_table_beside_modules(<variable>): the target that copies the library of published references into the folder
# of the modules, where each module looks for it; its name in the variable.
function(qor_table_beside_modules variable)
    string(MAKE_C_IDENTIFIER ${QOR_MODULE_FOLDER} folder)
    set(target qor_published_in_${folder})
    if(NOT TARGET ${target})
        set(copy ${QOR_MODULE_FOLDER}/${QOR_TABLE_FILE})
        add_custom_command(OUTPUT ${copy}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_MODULE_FOLDER}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qor_published> ${copy}
            DEPENDS qor_published)
        add_custom_target(${target} DEPENDS ${copy})
    endif()
    set(${variable} ${target} PARENT_SCOPE)
endfunction()

# qor_module(<S-function name> <source> <BlockType> [USES <library>...]): one loadable block.
# The members of a family name the same source, which is compiled once.
function(qor_module name source type)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "USES")
    cmake_path(GET source STEM family)
    if(NOT TARGET block_${family})
        qor_library(block_${family} SOURCES ${source} USES ${ARG_USES} qor_framework)
    endif()

    qor_table_beside_modules(table)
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
    add_dependencies(modules ${name} ${table})
    if(QOR_MODULE_FOLDER STREQUAL QOR_NAMED_MODULE_FOLDER)
        set_property(GLOBAL APPEND PROPERTY QOR_NAMED_MODULES ${name})
        set_property(GLOBAL APPEND PROPERTY QOR_NAMED_TYPES ${type})
        set_property(GLOBAL APPEND PROPERTY QOR_NAMED_LIBRARIES block_${family})
    endif()
endfunction()

# qor_name_table(): the program that writes names.toml beside the modules, from the BlockType of each module that
# qor_module() made for that folder, and the rule that runs it. qorsim checks models against the table.
function(qor_name_table)
    get_property(names GLOBAL PROPERTY QOR_NAMED_MODULES)
    get_property(types GLOBAL PROPERTY QOR_NAMED_TYPES)
    get_property(libraries GLOBAL PROPERTY QOR_NAMED_LIBRARIES)
    list(REMOVE_DUPLICATES libraries)
    set(unique ${types})
    list(REMOVE_DUPLICATES unique)
    if(NOT unique STREQUAL types)
        message(FATAL_ERROR "two modules name the same BlockType: ${types}")
    endif()

    set(declarations "")
    set(entries "")
    foreach(name type IN ZIP_LISTS names types)
        string(APPEND declarations "extern const BlockType ${type};\n")
        string(APPEND entries "    {\"${name}\", &${type}},\n")
    endforeach()
    set(list ${PROJECT_BINARY_DIR}/nameTableModules.cpp)
    file(CONFIGURE OUTPUT ${list} @ONLY CONTENT "// Written by CMake: the modules of names.toml.
#include \"simulink/h/nameTable.hpp\"

namespace qor {
${declarations}
const std::span<const NamedModule> kNamedModules = [] {
    static const NamedModule modules[] = {
${entries}    };
    return std::span<const NamedModule>(modules);
}();
}  // namespace qor
")
    add_executable(qornames ${PROJECT_SOURCE_DIR}/simulink/h/nameTable.cpp ${list})
    target_link_libraries(qornames PRIVATE ${libraries})

    set(table ${QOR_NAMED_MODULE_FOLDER}/names.toml)
    if(CMAKE_CROSSCOMPILING)
        set(emulator ${CMAKE_COMMAND} -E env WINEPREFIX=${PROJECT_SOURCE_DIR}/build/wine WINEDEBUG=-all
            ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    add_custom_command(OUTPUT ${table}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_NAMED_MODULE_FOLDER}
        COMMAND ${emulator} $<TARGET_FILE:qornames> > ${table}.new
        COMMAND ${CMAKE_COMMAND} -E rename ${table}.new ${table}
        DEPENDS qornames
        COMMENT "Writing the names of the modules' parameters and inputs")
    add_custom_target(module_names DEPENDS ${table})
    add_dependencies(modules module_names)
endfunction()
