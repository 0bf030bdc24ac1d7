# cmake -P script: installs the UI's npm packages when the lock file changed,
# then runs the Vite build with the build-time settings in its environment.
# A build with a crash-report address names the sources' git revision as its
# release (vite.config.ts reads it).
set(lock ${UI_DIR}/package-lock.json)
set(marker ${UI_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${marker} OR ${lock} IS_NEWER_THAN ${marker})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
# TYPECHECK OFF: another build of the same sources has type-checked them already.
if(TYPECHECK)
  set(build_script build)
else()
  set(build_script bundle)
endif()
file(REMOVE_RECURSE ${UI_DIST_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    VITE_DISCORD_CLIENT_ID=${DISCORD_CLIENT_ID}
    VITE_API_URL=${API_URL}
    VITE_TELEMETRY_TOKEN=${TELEMETRY_TOKEN}
    VITE_TELEMETRY_URL=${TELEMETRY_URL}
    VITE_CRASH_DSN=${CRASH_DSN}
    ${NPM} run --silent ${build_script} -- --outDir ${UI_DIST_DIR} --emptyOutDir
  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the UI build failed")
endif()
