# The QML-like reader through the global method its binder made, in the
# runner linked with the game's compiled code and a test program after it
# (driftglass's own code never calls it): a menu whose class names pick a
# constructor from the caller's table and, through the asset fallback, a
# script asset the data file marks as a constructor, with its children in
# text order; then a name that is a plain script asset, refused with the
# reader's error before that script could run.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/plume_qml.wadkit ${WORK}/plume_qml.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit plume_qml failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out ${BUILD_DIR}/tests/e2e_plume_runner -game ${WORK}/plume_qml.win -headless)
e2e_expect("${out}"
  "Game code: the compiled code linked into this executable"
  "Plume: welcome to Plume"
  "> menu: Start, by t_widget; children 2: Play by t_widget, Quit! by t_widget"
  "> refused: Plume:\nStruct class name \"t_note\" names a script asset, not a constructor script"
  "> t_note ran: 0")
e2e_expect_not("${out}" "> t_note read" "ERROR")
