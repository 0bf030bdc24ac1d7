# Builds the web UI with Vite and packs every file of the bundle into a
# Brotli-compressed C++ asset table, a static library defining
# quillvane::embedded_assets(); also embeds the page bootstrap script.

find_program(NPM_EXECUTABLE npm REQUIRED)

set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${UI_DIR}/src/* ${UI_DIR}/public/* ${UI_DIR}/build/*)
list(APPEND UI_SOURCES ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/package-lock.json
  ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json)

add_executable(asset_pack tools/asset-pack/asset_pack.cpp)
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# A page that reports crashes names the sources' git revision as its release, so
# it is built again whenever the checked-out revision changes.
set(SOURCE_REVISION_FILE ${CMAKE_BINARY_DIR}/source-revision.txt)
add_custom_target(source_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${SOURCE_REVISION_FILE}
    -P ${CMAKE_SOURCE_DIR}/cmake/SourceRevision.cmake
  BYPRODUCTS ${SOURCE_REVISION_FILE}
  VERBATIM)

# quillvane_ui_assets(<library> <variant> <crash-report address> [AFTER <stamp>])
# Builds the UI carrying that crash-report address into ui-dist[-<variant>] and
# packs it into the static library <library>. AFTER orders the build after
# another UI build, which has installed the npm packages and type-checked the
# same sources. Sets <library>_STAMP in the caller's scope.
function(quillvane_ui_assets library variant crash_dsn)
  cmake_parse_arguments(ARG "" "AFTER" "" ${ARGN})
  if(variant STREQUAL "")
    set(dist_dir ${CMAKE_BINARY_DIR}/ui-dist)
    set(assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
  else()
    set(dist_dir ${CMAKE_BINARY_DIR}/ui-dist-${variant})
    set(assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets-${variant}.cpp)
  endif()
  set(stamp ${dist_dir}.stamp)
  set(depends ${UI_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake)
  if(NOT crash_dsn STREQUAL "")
    list(APPEND depends source_revision ${SOURCE_REVISION_FILE})
  endif()
  set(typecheck ON)
  if(ARG_AFTER)
    list(APPEND depends ${ARG_AFTER})
    set(typecheck OFF)
  endif()

  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND}
      -DUI_DIR=${UI_DIR} -DUI_DIST_DIR=${dist_dir} -DNPM=${NPM_EXECUTABLE} -DTYPECHECK=${typecheck}
      -DDISCORD_CLIENT_ID=${QUILLVANE_DISCORD_CLIENT_ID}
      -DAPI_URL=${QUILLVANE_API_URL}
      -DTELEMETRY_TOKEN=${QUILLVANE_TELEMETRY_TOKEN}
      -DTELEMETRY_URL=${QUILLVANE_TELEMETRY_URL}
      -DCRASH_DSN=${crash_dsn}
      -P ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends}
    COMMENT "Building the web UI (${library})"
    VERBATIM)

  add_custom_command(
    OUTPUT ${assets_cpp}
    COMMAND asset_pack ${dist_dir} ${assets_cpp}
    DEPENDS asset_pack ${stamp}
    COMMENT "Packing the UI into the asset table (${library})"
    VERBATIM)

  add_library(${library} STATIC ${assets_cpp})
  target_link_libraries(${library} PUBLIC runtime_core)
  set(${library}_STAMP ${stamp} PARENT_SCOPE)
endfunction()

set(QUILLVANE_BOOTSTRAP_CPP ${CMAKE_BINARY_DIR}/generated/page_bootstrap.cpp)
add_custom_command(
  OUTPUT ${QUILLVANE_BOOTSTRAP_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/runtime/js/bootstrap.js -DOUTPUT=${QUILLVANE_BOOTSTRAP_CPP}
    -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/runtime/js/bootstrap.js ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  COMMENT "Embedding the page bootstrap"
  VERBATIM)
