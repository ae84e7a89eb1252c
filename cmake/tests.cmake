if(CMAKE_CROSSCOMPILING)
    find_path(QOR_GOOGLETEST_SOURCES googletest/src/gtest-all.cc
        PATHS /usr/src/googletest NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(BUILD_GMOCK OFF CACHE BOOL "")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    add_subdirectory(${QOR_GOOGLETEST_SOURCES} googletest EXCLUDE_FROM_ALL)
    target_compile_options(gtest PRIVATE -w)
else()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# qor_test(<name> SOURCES <file>... [USES <library>...] [WINE_SHARDS <count>]): the test program test_<name>.
# Wine is too slow to start for every case, so there a program is one test, or as many as it has shards.
function(qor_test name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "WINE_SHARDS" "SOURCES;USES")
    add_executable(test_${name} ${ARG_SOURCES})
    # The code under test is optimised; optimising the tests themselves costs more than it saves.
    target_compile_options(test_${name} PRIVATE -Og)
    target_link_libraries(test_${name} PRIVATE ${ARG_USES} qor_test_support GTest::gtest_main)
    add_dependencies(test_${name} modules)
    if(CMAKE_CROSSCOMPILING AND ARG_WINE_SHARDS)
        math(EXPR last "${ARG_WINE_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}.${shard} COMMAND test_${name} --gtest_brief=1)
            set_tests_properties(${name}.${shard} PROPERTIES
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_WINE_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
    elseif(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
    else()
        gtest_discover_tests(test_${name} TEST_PREFIX ${name}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# qor_fuzzer(<name> USES <library>...): fuzz/<name>.cpp. Without libFuzzer it becomes a test that replays
# fuzz/corpus/<name>/.
function(qor_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES")
    add_executable(fuzz_${name} ${name}.cpp silence.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_USES} qor_framework)
    add_dependencies(fuzzers fuzz_${name})
    if(QOR_FUZZ)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(fuzz_${name} PRIVATE replay.cpp)
        add_test(NAME fuzz.${name} COMMAND fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
endfunction()
