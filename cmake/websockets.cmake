# libwebsockets as the target `websockets`. Debian has it for Linux; for MinGW its source package is built here, once
# for each build tree, without TLS, compression and HTTP/2, which the server does not use.
if(WIN32 AND CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(prefix ${PROJECT_BINARY_DIR}/libwebsockets)
    set(library ${prefix}/lib/libwebsockets_static.a)
    # When the mends change, the library is built anew from a fresh source.
    set(fixes ${PROJECT_SOURCE_DIR}/cmake/websocketsFixes.cmake)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fixes})
    file(SHA1 ${fixes} fixesHash)
    string(SUBSTRING ${fixesHash} 0 8 fixesHash)
    # A configuration run again may hold the toolchain as the preset names it, relative to the source.
    cmake_path(ABSOLUTE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE toolchain)
    set(options
        -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DLWS_WITH_STATIC=ON -DLWS_WITH_SHARED=OFF -DLWS_WITH_SSL=OFF -DLWS_WITH_ZLIB=OFF -DLWS_WITHOUT_EXTENSIONS=ON
        -DLWS_WITH_HTTP2=OFF -DLWS_WITH_LEJP=OFF -DLWS_WITHOUT_TESTAPPS=ON -DLWS_WITH_MINIMAL_EXAMPLES=OFF)
    if(QOR_CCACHE)
        list(APPEND options -DCMAKE_C_COMPILER_LAUNCHER=${QOR_CCACHE})
    endif()
    ExternalProject_Add(libwebsockets_build
        PREFIX ${prefix}/work-${fixesHash}
        INSTALL_DIR ${prefix}
        DOWNLOAD_COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source libwebsockets <SOURCE_DIR> libwebsockets-dev
        PATCH_COMMAND ${CMAKE_COMMAND} -DSOURCE=<SOURCE_DIR> -P ${PROJECT_SOURCE_DIR}/cmake/websocketsFixes.cmake
        CMAKE_ARGS ${options}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
        BUILD_BYPRODUCTS ${library}
        LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

    file(MAKE_DIRECTORY ${prefix}/include)
    add_library(websockets STATIC IMPORTED GLOBAL)
    set_target_properties(websockets PROPERTIES
        IMPORTED_LOCATION ${library}
        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
        INTERFACE_LINK_LIBRARIES ws2_32)
    add_dependencies(websockets libwebsockets_build)
else()
    find_path(QOR_WEBSOCKETS_HEADERS libwebsockets.h REQUIRED)
    find_library(QOR_WEBSOCKETS_LIBRARY websockets REQUIRED)
    add_library(websockets UNKNOWN IMPORTED GLOBAL)
    set_target_properties(websockets PROPERTIES
        IMPORTED_LOCATION ${QOR_WEBSOCKETS_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${QOR_WEBSOCKETS_HEADERS})
endif()
