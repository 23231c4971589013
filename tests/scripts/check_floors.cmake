# scripts/check_floors.sh on small source trees of its own: a clean tree
# passes; an include of a higher floor's header, and one that climbs with ".."
# (which a floor's include root does not stop), and an include of the audio
# library from past the runner's audio floor, are each listed by file and
# line and fail the check.
# Each case: what, the file under src/, its one line, what is listed ("-": nothing).
# Variables: SCRIPT, FLOORS (cmake/floors.txt), WORK, CXX and AR (the symbol cases).
set(cases
  "clean|runner/core/a.cpp|#include \"runner/base/b.h\"|-"
  "upward|runner/core/a.cpp|#include \"runner/run/r.h\"|src/runner/core/a.cpp:1: core includes runner/run/r.h (run)"
  "climbing|runner/core/a.cpp|#include \"../room/x.h\"|src/runner/core/a.cpp:1: core includes ../room/x.h (climbs with ..)"
  "climbing inside a path|runner/core/a.cpp|#include \"runner/core/../run/r.h\"|core includes runner/core/../run/r.h (climbs with ..)"
  "climbing to a lower floor|runner/room/a.cpp|#include \"../base/b.h\"|src/runner/room/a.cpp:1: world includes ../base/b.h (climbs with ..)"
  "the audio floor reaches zzal|runner/audio/a.cpp|#include \"zzal/zzal.h\"|-"
  "zzal past the audio floor|runner/run/a.cpp|#include \"zzal/zzal.h\"|src/runner/run/a.cpp:1: run includes zzal/zzal.h (only runner/audio reaches zzal)"
  "zzal reaching up|zzal/a.cpp|#include \"runner/base/b.h\"|src/zzal/a.cpp:1: zzal includes runner/base/b.h (base)")
# Runs the check on the tree in WORK: it passes when LISTED is "-", else it
# fails and lists LISTED.
function(run_check what listed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVANE_SOURCE_ROOT=${WORK} ${SCRIPT} ${ARGN}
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
endfunction()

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
  run_check("${what}" "${listed}")
endforeach()

# A function whose own comment says "Main thread only." starts with the
# assert, and so does every entry point of a header that says it of its whole
# module; the check pairs them. Each case: what, the header, the source beside
# it, what is listed ("-": nothing).
function(main_thread_case what header source listed)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/cmake)
  configure_file(${FLOORS} ${WORK}/cmake/floors.txt COPYONLY)
  file(WRITE ${WORK}/src/runner/core/a.h "${header}")
  file(WRITE ${WORK}/src/runner/core/a.cpp "${source}")
  run_check("${what}" "${listed}")
endfunction()

set(assert_body [[
void A_Free(int* p) {
    KV_ASSERT(Thread_IsMain());
    *p = 0;
}
]])
set(plain_body [[
void A_Free(int* p) {
    *p = 0;
}
]])
main_thread_case("asserted" [[
// Frees it. Main thread only.
void A_Free(int* p);
]] "${assert_body}" "-")
main_thread_case("not asserted" [[
// Frees it. Main thread only.
void A_Free(int* p);
]] "${plain_body}" [[src/runner/core/a.h:2: A_Free says "Main thread only." but does not start with KV_ASSERT(Thread_IsMain())]])
main_thread_case("the sentence across two lines" [[
// Frees it, whatever it held before. Main thread
// only.
void A_Free(int* p);
]] "${plain_body}" [[src/runner/core/a.h:3: A_Free says]])
main_thread_case("no definition beside it" [[
// Frees it. Main thread only.
void A_Free(int* p);
]] "" [[A_Free says "Main thread only." but no definition was found beside it]])
# A header whose opening comment says it of the whole module: every function
# it declares at file scope is an entry point, but those marked "Unasserted".
set(module_header [[
// The frees. Main thread only.
#pragma once
namespace a {
struct A {
    int Get() const;
    void Set(int v) { x = v; }
    int x;
};
inline int A_Peek(const int* p) { return *p; }
void A_Free(int* p);
}  // namespace a
]])
main_thread_case("a module's entry point asserted" "${module_header}" "${assert_body}" "-")
main_thread_case("a module's entry point not asserted" "${module_header}" "${plain_body}"
  [[src/runner/core/a.h:10: A_Free is an entry point of a "Main thread only." module but does not start with KV_ASSERT(Thread_IsMain())]])
main_thread_case("a module's entry point defined nowhere" "${module_header}" ""
  [[A_Free is an entry point of a "Main thread only." module but no definition was found]])
main_thread_case("a hot entry point" [[
// The frees. Main thread only.
#pragma once
// Frees it. Unasserted: run per value.
void A_Free(int* p);
// Walks them. Unasserted: inline.
template <class F>
void A_Walk(F&& f);
]] "${plain_body}" "-")
main_thread_case("a hot module" [[
// The frees. Main thread only (unasserted: they run per value).
#pragma once
void A_Free(int* p);
]] "${plain_body}" "-")
main_thread_case("an entry point after a one-line definition" [[
// The counts. Main thread only.
#pragma once
int A_Count();
int A_Size();
]] [[
int A_Count() { KV_ASSERT(Thread_IsMain()); return 1; }
int A_Size() { return 2; }
]] [[src/runner/core/a.h:4: A_Size is an entry point of a "Main thread only." module but does not start with]])
main_thread_case("a module that says nothing of threads" [[
// The frees.
#pragma once
void A_Free(int* p);
]] "${plain_body}" "-")
main_thread_case("a function defined where it is said" "" [[
// Frees it. Main thread only.
static void A_Drop(int* p) { *p = 0; }
]] [[src/runner/core/a.cpp:2: A_Drop says]])

# Every name in backticks on the architecture pages is still in the tree.
# Each case: what, the page's one line, what is listed ("-": nothing).
function(doc_case what page listed)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/cmake)
  configure_file(${FLOORS} ${WORK}/cmake/floors.txt COPYONLY)
  file(WRITE ${WORK}/src/runner/run/frame_loop.cpp "void Run_Frame() {}\n")
  file(WRITE ${WORK}/docs/ARCHITECTURE.md "${page}\n")
  run_check("${what}" "${listed}")
endfunction()
doc_case("names that are there"
  "`Run_Frame` (`run/frame_loop.cpp`, `src/runner/run/`, `build/data.win`, `Set...Hook`)" "-")
doc_case("a function that is gone"
  "1. `Run_Frame`, then `Run_Gone` (`run/frame_loop.cpp`)"
  "docs/ARCHITECTURE.md:1: `Run_Gone` is named nowhere in the sources")
doc_case("a file that is gone"
  "`Run_Frame` (`run/frame.cpp`)" "docs/ARCHITECTURE.md:1: `run/frame.cpp` names no file or folder")

main_thread_case("a type that starts like a keyword" [[
// The rate. Main thread only.
double A_Rate();
]] [[
double A_Rate() { return 1; }
]] [[src/runner/core/a.h:2: A_Rate says "Main thread only." but does not start with]])

# Given a build folder, the floors' libraries: a symbol a floor uses that only
# a higher floor defines is listed by both floors' names; one that a floor at
# or below defines too is not. Each case: what, the sources of the base, core
# and run floors ("" for no library), what is listed ("-": nothing).
function(symbol_case what base core run listed)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/cmake ${WORK}/src ${WORK}/build/src/runner)
  configure_file(${FLOORS} ${WORK}/cmake/floors.txt COPYONLY)
  foreach(floor base core run)
    if(NOT "${${floor}}" STREQUAL "")
      file(WRITE ${WORK}/${floor}.cpp "${${floor}}")
      execute_process(COMMAND ${CXX} -c ${WORK}/${floor}.cpp -o ${WORK}/${floor}.o RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: ${floor}.cpp does not compile")
      endif()
      execute_process(COMMAND ${AR} rcs ${WORK}/build/src/runner/libkorvane_${floor}.a ${WORK}/${floor}.o)
    endif()
  endforeach()
  run_check("${what}" "${listed}" ${WORK}/build)
endfunction()
set(uses_run_frame "int Run_Frame();\nint Core_Count() { return Run_Frame(); }\n")
set(run_frame "int Run_Frame() { return 2; }\n")
symbol_case("a call down" "" "int Core_Count() { return 1; }\n" "int Core_Count();\nint Run_Frame() { return Core_Count(); }\n" "-")
symbol_case("a call up" "" "${uses_run_frame}" "${run_frame}" "core uses Run_Frame() (run)")
symbol_case("a call up to a name a lower floor defines too" "${run_frame}" "${uses_run_frame}" "${run_frame}" "-")
