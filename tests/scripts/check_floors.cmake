# scripts/check_floors.sh on small source trees of its own: a clean tree
# passes; an include of a higher floor's header, and one that climbs with ".."
# (which a floor's include root does not stop), and an include of the audio
# library from past the runner's audio floor, are each listed by file and
# line and fail the check.
# Each case: what, the file under src/, its one line, what is listed ("-": nothing).
# Variables: SCRIPT, FLOORS (cmake/floors.txt), WORK.
set(cases
  "clean|runner/core/a.cpp|#include \"runner/base/b.h\"|-"
  "upward|runner/core/a.cpp|#include \"runner/run/r.h\"|src/runner/core/a.cpp:1: core includes runner/run/r.h (run)"
  "climbing|runner/core/a.cpp|#include \"../room/x.h\"|src/runner/core/a.cpp:1: core includes ../room/x.h (climbs with ..)"
  "climbing inside a path|runner/core/a.cpp|#include \"runner/core/../run/r.h\"|core includes runner/core/../run/r.h (climbs with ..)"
  "climbing to a lower floor|runner/room/a.cpp|#include \"../base/b.h\"|src/runner/room/a.cpp:1: world includes ../base/b.h (climbs with ..)"
  "the audio floor reaches zzal|runner/audio/a.cpp|#include \"zzal/zzal.h\"|-"
  "zzal past the audio floor|runner/run/a.cpp|#include \"zzal/zzal.h\"|src/runner/run/a.cpp:1: run includes zzal/zzal.h (only runner/audio reaches zzal)"
  "zzal reaching up|zzal/a.cpp|#include \"runner/base/b.h\"|src/zzal/a.cpp:1: zzal includes runner/base/b.h (base)")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 file)
  list(GET parts 2 line)
  list(GET parts 3 listed)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/cmake)
  configure_file(${FLOORS} ${WORK}/cmake/floors.txt COPYONLY)
  file(WRITE ${WORK}/src/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVANE_SOURCE_ROOT=${WORK} ${SCRIPT}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(listed STREQUAL "-")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what}: exit code ${rc}, expected 0\n${out}${err}")
    endif()
  else()
    if(NOT rc EQUAL 1)
      message(FATAL_ERROR "${what}: exit code ${rc}, expected 1\n${out}${err}")
    endif()
    string(FIND "${out}" "${listed}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: \"${listed}\" not listed:\n${out}${err}")
    endif()
  endif()
endforeach()
