# The texture chunks load at start-up in the real program: the page entries
# are rewritten (an out-of-range page is reported and left), and embedded
# images of another version fail the load.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(texture_pages pages)
e2e_build_fixture(texture_pages_version version)
e2e_run(0 out ${EXE} -game ${pages} -headless -debugoutput ${WORK}/debug.log)
file(READ ${WORK}/debug.log debug)
e2e_expect("${debug}" "Process Chunk: TPAG" "Process Chunk: EMBI" "Process Chunk: TXTR" "what!!!!")
e2e_run(1 out ${EXE} -game ${version} -headless)
e2e_expect("${out}" "EMBI chunk: version 2, only version 1 is read" "Failed to load the game")
