# Process, socket, executable-path and task-tool services of the host.
if(WIN32)
  set(_kestrova_process_os windows)
else()
  set(_kestrova_process_os posix)
endif()

add_library(kestrova_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exe_path_${_kestrova_process_os}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_${_kestrova_process_os}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_${_kestrova_process_os}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_tool_${_kestrova_process_os}.cpp)
kestrova_target(kestrova_process)
target_link_libraries(kestrova_process PUBLIC Threads::Threads)
