# cmake -P script: writes the sources' git revision (empty outside a git
# checkout) to OUTPUT, touching the file only when the revision changed, so
# what depends on it is built again only then.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  set(revision "")
endif()
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT EXISTS ${OUTPUT} OR NOT previous STREQUAL revision)
  file(WRITE ${OUTPUT} "${revision}")
endif()
