# Packs the page build output and the window icon into generated sources of kestrova_config.
# Included by config/CMakeLists.txt after it has defined kestrova_config, KESTROVA_PAGE_DIST,
# KESTROVA_PAGE_STAMP (touched by every page build) and the kestrova_page target.
set(kestrova_generated_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(kestrova_web_assets_cpp ${kestrova_generated_dir}/web_assets.cpp)
set(kestrova_window_icon_cpp ${kestrova_generated_dir}/window_icon.cpp)
set(kestrova_icon_ico ${PROJECT_SOURCE_DIR}/icons/icon.ico)

set(kestrova_page_deps ${KESTROVA_PAGE_STAMP})
if(TARGET kestrova_page)
  list(APPEND kestrova_page_deps kestrova_page)
endif()

# The bundle's file names change with every page build, so the packer walks the folder itself;
# the stamp is what tells the build that the folder's content changed.
add_custom_command(
  OUTPUT ${kestrova_web_assets_cpp}
  COMMAND $<TARGET_FILE:kestrova_asset_packer>
          assets ${KESTROVA_PAGE_DIST} ${kestrova_web_assets_cpp}
  DEPENDS kestrova_asset_packer ${kestrova_page_deps}
  COMMENT "Packing the page from ${KESTROVA_PAGE_DIST}"
  VERBATIM)

add_custom_command(
  OUTPUT ${kestrova_window_icon_cpp}
  COMMAND $<TARGET_FILE:kestrova_asset_packer>
          icon ${kestrova_icon_ico} ${kestrova_window_icon_cpp}
  DEPENDS kestrova_asset_packer ${kestrova_icon_ico}
  COMMENT "Decoding the window icon from icons/icon.ico"
  VERBATIM)

target_sources(kestrova_config PRIVATE ${kestrova_web_assets_cpp} ${kestrova_window_icon_cpp})
# Tests compare the packed set against the very folder it was packed from.
set_property(TARGET kestrova_config PROPERTY KESTROVA_PAGE_DIST ${KESTROVA_PAGE_DIST})
