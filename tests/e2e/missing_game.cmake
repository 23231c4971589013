# With no readable game file the program prints its banner, says it cannot
# find the game and ends with exit code 1; without any game file (nothing
# beside the executable, no "-game") it ends with exit code 1 as well.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
foreach(program ${RUNNER} ${EXE})
  e2e_run(1 out ${program} -game /nonexistent/data.win)
  e2e_expect("${out}" "Korvane v" "Unable to find game!!: /nonexistent/data.win")
endforeach()

# A copy of driftglass in a folder without data.win.
file(REMOVE_RECURSE ${WORK}/alone)
file(MAKE_DIRECTORY ${WORK}/alone)
file(COPY ${EXE} DESTINATION ${WORK}/alone)
get_filename_component(exe_name ${EXE} NAME)
e2e_run(1 out ${WORK}/alone/${exe_name} -headless)
