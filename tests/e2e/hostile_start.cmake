# Hostile and hollow starts: every start that fails or has nothing to run
# ends with exit code 1, no start hangs, and the '@' fix-up touches only the
# folder of a game file that exists.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(empty_container empty)
e2e_build_fixture(missing_room missing_room)
e2e_build_fixture(game_end good)
e2e_build_fixture(broken_room broken_room)

# A container of empty chunks and no header: built here, 20 000 of them.
string(REPEAT "chunk ZZZZ empty\n" 20000 hollow_chunks)
file(WRITE ${WORK}/hollow.wadkit "# Empty chunks only.\n${hollow_chunks}")
execute_process(COMMAND ${WADKIT} ${WORK}/hollow.wadkit ${WORK}/hollow.win RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit hollow failed (${rc})")
endif()

# A FIFO as the game file is refused at once, also headless (e2e_run's
# timeout catches a hang).
file(REMOVE ${WORK}/fifo.win)
execute_process(COMMAND mkfifo ${WORK}/fifo.win RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkfifo failed (${rc})")
endif()

# A file above the size bound (sparse: nothing is written) is refused by its
# size, before anything is read.
file(REMOVE ${WORK}/huge.win)
execute_process(COMMAND truncate -s 2147483648 ${WORK}/huge.win RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "truncate failed (${rc})")
endif()

foreach(program ${RUNNER} ${EXE})
  e2e_run(1 out ${program} -game ${WORK}/huge.win -headless)
  e2e_expect("${out}" "larger than 2147483647 bytes")
  e2e_run(1 out ${program} -game ${empty} -headless)
  e2e_expect("${out}" "no header chunk")
  e2e_run(1 out ${program} -game ${WORK}/hollow.win -headless)
  e2e_expect("${out}" "no header chunk")
  e2e_run(1 out ${program} -game ${missing_room} -headless)
  e2e_expect("${out}" "Room 3 does not exist")
  # A failure of the second pass is a failed load, not an uncaught exception.
  e2e_run(1 out ${program} -game ${broken_room} -headless)
  e2e_expect("${out}" "the record of room 0" "Failed to load the game")
  e2e_expect_not("${out}" "ERROR in action number" "Run_Start")
  e2e_run(1 out ${program} -game ${WORK}/fifo.win -headless)
  e2e_expect("${out}" "not a regular file" "Unable to find game!!")
endforeach()

# '@' files: beside a mistyped game path nothing moves; beside a game that
# exists they become paths.
set(folder ${WORK}/at_sign)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder})
file(WRITE ${folder}/user@example.com "mail")
e2e_run(1 out ${EXE} -game ${folder}/mistyped.win -headless)
if(NOT EXISTS ${folder}/user@example.com OR EXISTS ${folder}/user)
  message(FATAL_ERROR "the '@' fix-up ran beside a missing game file")
endif()
file(COPY ${good} DESTINATION ${folder})
get_filename_component(good_name ${good} NAME)
e2e_run(3 out ${RUNNER} -game ${folder}/${good_name} -headless)
if(NOT EXISTS ${folder}/user/example.com)
  message(FATAL_ERROR "the '@' fix-up did not run beside the game file")
endif()
file(REMOVE ${WORK}/huge.win ${WORK}/fifo.win)
