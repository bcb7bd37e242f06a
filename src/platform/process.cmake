# Process, socket, executable-path and task-tool services of the host.
add_library(kestrova_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exe_path_${KESTROVA_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_${KESTROVA_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socket_${KESTROVA_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_tool_${KESTROVA_OS}.cpp)
kestrova_target(kestrova_process)
target_link_libraries(kestrova_process PUBLIC Threads::Threads)
