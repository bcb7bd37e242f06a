# The Windows cross-build: the whole host (kestrova.exe, with its Win32 window engine and its
# resources) and the Windows tests, which run under Wine. The one piece not built is the web
# view: its SDK is not available here, so the engine's windows carry a stand-in instead.
enable_language(RC)

# nlohmann/json is header-only and the same on every system: the Windows build uses the
# machine's copy through an include folder that holds nothing else.
set(KESTROVA_SHIM_INCLUDE ${PROJECT_BINARY_DIR}/shim-include)
file(MAKE_DIRECTORY ${KESTROVA_SHIM_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${KESTROVA_SHIM_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KESTROVA_SHIM_INCLUDE})

# Brotli's decoder, built for Windows from Debian's source package by scripts/windows-deps (which
# scripts/setup runs), under the name the Linux build gets from pkg-config.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows-deps KESTROVA_BROTLI_VERSION
     REGEX "^BROTLI_VERSION=")
string(REPLACE "BROTLI_VERSION=" "" KESTROVA_BROTLI_VERSION "${KESTROVA_BROTLI_VERSION}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/windows-deps)
set(KESTROVA_BROTLI_DIR ${PROJECT_SOURCE_DIR}/build/windows-deps/brotli-${KESTROVA_BROTLI_VERSION})
if(NOT EXISTS ${KESTROVA_BROTLI_DIR}/.built)
  message(FATAL_ERROR "brotli for Windows is not in ${KESTROVA_BROTLI_DIR}: run scripts/setup")
endif()
add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
target_include_directories(PkgConfig::BROTLI SYSTEM INTERFACE ${KESTROVA_BROTLI_DIR}/include)
target_link_libraries(PkgConfig::BROTLI INTERFACE ${KESTROVA_BROTLI_DIR}/lib/libbrotlidec-static.a
                                                  ${KESTROVA_BROTLI_DIR}/lib/libbrotlicommon-static.a)

# The asset packer runs here while the program is built, so it is built for this machine, in a
# build of its own.
include(ExternalProject)
set(native_tools ${PROJECT_BINARY_DIR}/native-tools)
ExternalProject_Add(native_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/native-tools
  BINARY_DIR ${native_tools}
  CMAKE_ARGS -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${native_tools}/asset-packer/kestrova_asset_packer
  INSTALL_COMMAND "")
add_executable(kestrova_asset_packer IMPORTED)
set_target_properties(kestrova_asset_packer PROPERTIES
  IMPORTED_LOCATION ${native_tools}/asset-packer/kestrova_asset_packer)
add_dependencies(kestrova_asset_packer native_tools)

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

foreach(dir src/base src/platform src/framework config commands src/main/resources src/main
            tests/platform/windows tests/functional/windows)
  add_subdirectory(${dir})
endforeach()

# A windowed program of the GUI subsystem, entered through the same main as on Linux, with its
# manifest, version and icons inside.
set_target_properties(kestrova PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(kestrova PRIVATE kestrova_resources)
