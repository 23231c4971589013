# Malformed data files fail the load with exit code 1, for the test program
# and for driftglass alike, and quietly.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(unknown_chunk unknown)
e2e_build_fixture(form_size form)
foreach(program ${RUNNER} ${EXE})
  e2e_run(1 out ${program} -game ${unknown} -headless)
  e2e_expect("${out}" "unknown Chunk KVZZ:" "Failed to load the game")
  # The audio library never started: its shutdown has nothing to warn about.
  e2e_expect_not("${out}" "uninitialised zzal")
  e2e_run(1 out ${program} -game ${form} -headless)
  e2e_expect_not("${out}" "Run_Start")
endforeach()
