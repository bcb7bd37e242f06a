# Start-up hook, sidecar state, supervisor, direct start with output forwarding, and shutdown on
# window destruction. Included by src/main/CMakeLists.txt once kestrova_host_lib exists.
target_sources(kestrova_host_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fatal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sidecar_exe_name_${KESTROVA_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sidecar_spawn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/supervisor.cpp)
target_link_libraries(kestrova_host_lib PUBLIC kestrova_process)
