# driftglass runs the game's compiled lighting library on a data file that
# includes the game's code entries: the binders, obj_lighting_init's world and
# the casters' events run at start without an error. The description finds
# game_code.wadkit in the build's content folder.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/lighting_world.wadkit ${WORK}/lighting_world.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit lighting_world failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out ${EXE} -game ${WORK}/lighting_world.win -headless)
e2e_expect("${out}" "Game code: the compiled code linked into this executable" "Driftglass: starting" "Run_Start")
e2e_expect_not("${out}" "ERROR" "not set before reading")
