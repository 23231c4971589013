# A file that is not a game data file (empty, text, a container without a
# header chunk, one whose size disagrees with its FORM) given as the game is
# reported once as such, not as script errors, and the start ends with exit
# code 1 before anything runs.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/empty.win "")
file(WRITE ${WORK}/notes.txt "These are notes, not a game.\n")
e2e_build_fixture(empty_container hollow)
e2e_build_fixture(form_size cut)
get_filename_component(hollow ${hollow} NAME)
get_filename_component(cut ${cut} NAME)
foreach(program ${RUNNER} ${EXE})
  foreach(case "empty.win;the file is empty" "notes.txt;it does not begin with a FORM container"
               "${hollow};the data file has no header chunk (GEN8): it holds no game"
               "${cut};it is cut short: ")
    list(GET case 0 file)
    list(GET case 1 why)
    e2e_run(1 out ${program} -game ${WORK}/${file})
    e2e_expect("${out}" "Not a game data file: ${WORK}/${file} (${why}")
    e2e_expect_not("${out}" "ERROR" "Code Error" "Run_Start")
    string(REGEX MATCHALL "Not a game data file" reports "${out}")
    list(LENGTH reports n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "reported ${n} times:\n${out}")
    endif()
  endforeach()
endforeach()
