# The Windows cross-build: the platform services, the host commands, the host's resources and
# the Windows tests, which run under Wine. The window engine there would be WebView2, whose SDK
# is not available on this build machine, so neither the framework's engine nor the host
# executable is built here.
enable_language(RC)

# nlohmann/json is header-only and the same on every system: the Windows build uses the
# machine's copy through an include folder that holds nothing else.
set(KESTROVA_SHIM_INCLUDE ${PROJECT_BINARY_DIR}/shim-include)
file(MAKE_DIRECTORY ${KESTROVA_SHIM_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${KESTROVA_SHIM_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KESTROVA_SHIM_INCLUDE})

# The framework's core needs libsodium and brotli, which this machine has for Linux only, and
# its engine would be WebView2's; the host commands compile against the core's headers alone.
add_library(framework_core INTERFACE)
target_include_directories(framework_core INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(framework_core INTERFACE base nlohmann_json::nlohmann_json)

# GoogleTest from Debian's sources, built with this toolchain; it names its own GTest:: targets.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every Windows program that a test runs goes through Wine, in a prefix of this build tree's own.
set(KESTROVA_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${PROJECT_SOURCE_DIR}/tests/platform/windows/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

foreach(dir src/base src/platform commands src/main/resources tests/platform/windows)
  add_subdirectory(${dir})
endforeach()

# The rest of the host's shared code, compiled for Windows so that it stays portable, though
# nothing can link it yet: of the framework core, only the bridge key (libsodium) and the asset
# set's decoder (brotli) need libraries this machine has for Linux alone. Warnings are shown but
# do not fail the build; the Linux build holds the code to them.
file(GLOB portable_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/main/*.cpp
                                             ${PROJECT_SOURCE_DIR}/src/framework/*.cpp
                                             ${PROJECT_SOURCE_DIR}/config/*.cpp)
list(FILTER portable_sources EXCLUDE REGEX "(_posix|/framework_core|/embedded_assets)\\.cpp$")
add_library(kestrova_portable_host OBJECT ${portable_sources})
own_target(kestrova_portable_host)
target_compile_options(kestrova_portable_host PRIVATE -Wno-error)
target_link_libraries(kestrova_portable_host PRIVATE framework_core)
