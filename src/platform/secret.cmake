# Secret protection for the current user: the Data Protection API on Windows; elsewhere a master
# key in the Secret Service (or a private key file) sealing with libsodium.
if(WIN32)
  add_library(kestrova_secret STATIC ${CMAKE_CURRENT_LIST_DIR}/secret_protection_windows.cpp)
  kestrova_target(kestrova_secret)
  target_link_libraries(kestrova_secret PRIVATE crypt32)
else()
  add_library(kestrova_secret STATIC ${CMAKE_CURRENT_LIST_DIR}/secret_protection_posix.cpp)
  kestrova_target(kestrova_secret)
  target_link_libraries(kestrova_secret PRIVATE PkgConfig::SODIUM PkgConfig::SECRET)
endif()
