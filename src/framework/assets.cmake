# The embedded page assets and the page asset server, added to the framework core.
target_sources(webapp_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/embedded_assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_server.cpp)
target_link_libraries(webapp_framework PRIVATE PkgConfig::BROTLI)
