# With no readable game file the program prints its banner, says it cannot
# find the game and ends with exit code 1; without any game file it ends with
# exit code 1 as well.
execute_process(COMMAND ${EXE} -game /nonexistent/data.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, expected 1\n${out}${err}")
endif()
foreach(expected "Korvane v" "Unable to find game!!: /nonexistent/data.win")
  string(FIND "${out}" "${expected}" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "missing \"${expected}\" in output:\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${EXE} -headless RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc} without a game file, expected 1\n${out}${err}")
endif()
