# Builds the web UI with Vite and packs every file of the bundle into a
# Brotli-compressed C++ asset table; also embeds the page bootstrap script.

find_program(NPM_EXECUTABLE npm REQUIRED)

set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST_DIR ${CMAKE_BINARY_DIR}/ui-dist)
set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${UI_DIR}/src/* ${UI_DIR}/public/*)
list(APPEND UI_SOURCES ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/package-lock.json
  ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json)

add_custom_command(
  OUTPUT ${UI_STAMP}
  COMMAND ${CMAKE_COMMAND}
    -DUI_DIR=${UI_DIR} -DUI_DIST_DIR=${UI_DIST_DIR} -DNPM=${NPM_EXECUTABLE}
    -DDISCORD_CLIENT_ID=${QUILLVANE_DISCORD_CLIENT_ID}
    -DAPI_URL=${QUILLVANE_API_URL}
    -DTELEMETRY_TOKEN=${QUILLVANE_TELEMETRY_TOKEN}
    -DTELEMETRY_URL=${QUILLVANE_TELEMETRY_URL}
    -DCRASH_DSN=${QUILLVANE_CRASH_DSN}
    -P ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
  DEPENDS ${UI_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake
  COMMENT "Building the web UI"
  VERBATIM)

add_executable(asset_pack tools/asset-pack/asset_pack.cpp)
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(QUILLVANE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${QUILLVANE_ASSETS_CPP}
  COMMAND asset_pack ${UI_DIST_DIR} ${QUILLVANE_ASSETS_CPP}
  DEPENDS asset_pack ${UI_STAMP}
  COMMENT "Packing the UI into the asset table"
  VERBATIM)

set(QUILLVANE_BOOTSTRAP_CPP ${CMAKE_BINARY_DIR}/generated/page_bootstrap.cpp)
add_custom_command(
  OUTPUT ${QUILLVANE_BOOTSTRAP_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/runtime/js/bootstrap.js -DOUTPUT=${QUILLVANE_BOOTSTRAP_CPP}
    -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/runtime/js/bootstrap.js ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the page bootstrap"
  VERBATIM)
