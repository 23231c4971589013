# scripts/bench_judge.sh on the saved output of made-up benchmark runs: a sound
# run gives no problem line; a failed exit, an error line on standard error, a
# case that failed its own check (which Google Benchmark reports while the
# program still exits 0) and a run without rows each give one.
# Variables: SCRIPT, WORK.
string(ASCII 27 esc)
set(banner "Running bench_x\nRun on (8 X 2096 MHz CPU s)\nLoad Average: 5.30, 6.09, 9.30\n")
set(row "BENCH_ROW|a frame|7.75 ms|the hand loop 7.71 ms|1.00|-\n")
set(failed "SpriteFrame/1000/min_time:3.000 ERROR OCCURRED: 'the two forms drew different pixels'\n")
set(failed_colour "${esc}[0;32mSpriteFrame/1000/min_time:3.000 ${esc}[m${esc}[0;31mERROR OCCURRED: 'the two forms drew different pixels'${esc}[m\n")
set(problem "bench_x SpriteFrame/1000/min_time:3.000: the two forms drew different pixels")

# Each case: what, the exit code, standard output, standard error, the problem
# lines expected (one per list element; "" for none).
function(judge what status out err)
  file(WRITE ${WORK}/out "${out}")
  file(WRITE ${WORK}/err "${err}")
  execute_process(COMMAND ${SCRIPT} bench_x ${status} ${WORK}/out ${WORK}/err
    RESULT_VARIABLE rc OUTPUT_VARIABLE printed ERROR_VARIABLE errors TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: exit code ${rc}\n${printed}${errors}")
  endif()
  string(STRIP "${printed}" printed)
  if(printed STREQUAL "")
    set(lines "")
  else()
    string(REPLACE "\n" ";" lines "${printed}")
  endif()
  list(LENGTH lines got)
  list(LENGTH ARGN want)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${what}: ${got} problem lines, expected ${want}:\n${printed}")
  endif()
  foreach(expected IN LISTS ARGN)
    string(FIND "${printed}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: \"${expected}\" not printed:\n${printed}")
    endif()
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${WORK})
judge("a sound run" 0 "Frame 1 ms\n${row}" "${banner}")
judge("a failed check beside a sound row" 0 "${failed}${row}" "${banner}" "${problem}")
judge("a failed check in colour, once per repetition" 0 "${failed_colour}${failed_colour}${failed_colour}${row}"
      "${banner}" "${problem}")
judge("a failed exit" 3 "${row}" "${banner}" "bench_x exited with 3")
judge("an error line on standard error" 0 "${row}" "${banner}the program does not load\n"
      "bench_x wrote 1 error lines")
judge("no rows" 0 "Frame 1 ms\n" "${banner}" "bench_x printed no rows")
judge("every case failed its check" 0 "${failed}" "${banner}" "${problem}" "bench_x printed no rows")
