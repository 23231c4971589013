# flex_oracle_regen: lays the layout corpus out again with the reference
# (tests/flex/oracle/gen.mjs under Node) into WORK and compares the result with
# the committed expected.json. The reference is installed only by a developer
# (npm ci in the oracle folder); without it, or without Node, the test says it
# is skipped, so CI stays offline.
# Variables: NODE (the program, or empty), ORACLE (the oracle folder), WORK.
if(NOT NODE OR NOT EXISTS "${ORACLE}/node_modules/yoga-layout/package.json")
  message("flex oracle: skipped (run npm ci in ${ORACLE} to check expected.json against the reference)")
  return()
endif()
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${NODE} ${ORACLE}/gen.mjs ${WORK}/expected.json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen.mjs failed (${rc}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ORACLE}/expected.json ${WORK}/expected.json
  RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the reference now lays the corpus out differently: compare ${ORACLE}/expected.json with "
                      "${WORK}/expected.json (cases.json changed without regenerating, or another reference version)")
endif()
message("flex oracle: expected.json is what the reference computes")
