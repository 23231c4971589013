# With no readable game file the program prints its banner, says it cannot
# find the game and ends with exit code 1; without any game file (nothing
# beside the executable, no "-game", or "-game" without a value) it says what
# it looked for and how to give one, and ends with exit code 1 as well.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
foreach(program ${RUNNER} ${EXE})
  e2e_run(1 out ${program} -game /nonexistent/data.win)
  e2e_expect("${out}" "Korvane v" "Unable to find game!!: /nonexistent/data.win")
endforeach()

# A copy of driftglass in a folder without data.win: it says where it looked
# and how to give a game file, with a window or without.
file(REMOVE_RECURSE ${WORK}/alone)
file(MAKE_DIRECTORY ${WORK}/alone)
file(COPY ${EXE} DESTINATION ${WORK}/alone)
get_filename_component(exe_name ${EXE} NAME)
foreach(args "-headless" "")
  e2e_run(1 out ${WORK}/alone/${exe_name} ${args})
  e2e_expect("${out}" "no data.win beside the program (${WORK}/alone/data.win) and no -game option"
             "Run a game file with: ${WORK}/alone/${exe_name} -game FILE")
endforeach()

# "-game" with no value: the default data.win beside the program does not
# stand in for the missing value.
e2e_run(1 out ${EXE} -game)
e2e_expect("${out}" "The option -game needs a game file: ${EXE} -game FILE")
