# The title room's code reads drifters.csv through the data-format library
# at start: a table whose second drifter row is a cell short starts all the
# same, says which row it skipped, places the drifters of the whole rows and
# ends with exit code 0.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/drifters_cut.wadkit ${WORK}/drifters_cut.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit drifters_cut failed (${rc}):\n${o}${e}")
endif()
# A byte-order mark and CRLF line ends, as the game's own table has them.
string(ASCII 239 187 191 bom)
string(ASCII 13 cr)
file(WRITE ${WORK}/drifters.csv "${bom}x,y,hspeed,vspeed${cr}\n10,10,1,1${cr}\n20,20,2${cr}\n30,30,3,3${cr}\n")
e2e_run(0 out ${EXE} -game ${WORK}/drifters_cut.win -headless)
e2e_expect("${out}" "Plume: welcome to Plume, the data-format library, version 6.1.1 (2024-01-22)"
           "Driftglass: skipped row 3 of drifters.csv: 3 cells of 4" "Driftglass: 2 drifters from drifters.csv")
e2e_expect_not("${out}" "ERROR" "Unable to find builtin")
