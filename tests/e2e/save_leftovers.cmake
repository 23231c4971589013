# A save killed in the middle of its write (past a file size limit) leaves its
# hidden temporary in the save area; the next start removes it, and only what
# a write of ours leaves: the game's files, links, what links lead to and a
# temporary another process's live write holds (its lock) stay. The save made
# after that completes and leaves nothing behind.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
e2e_build_fixture(save_leftovers game)
set(area ${WORK}/data/e2e_save_leftovers)
set(run env SDL_AUDIODRIVER=none XDG_DATA_HOME=${WORK}/data ${EXE} -game ${game} -headless)

# The first run dies at its save's first 512 bytes.
execute_process(COMMAND sh -c "ulimit -f 1; exec \"$@\"" sh ${run}
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(rc EQUAL 0)
  message(FATAL_ERROR "the run with a 512-byte file limit was to die in its save:\n${o}${e}")
endif()
file(GLOB leftovers LIST_DIRECTORIES false RELATIVE ${area} ${area}/.slot.sav.kvwrite-*)
list(LENGTH leftovers n)
if(NOT n EQUAL 1 OR EXISTS ${area}/slot.sav)
  message(FATAL_ERROR "expected one leftover of the killed save and no slot.sav, found: ${leftovers}")
endif()

# Beside it: what must stay.
file(WRITE ${area}/.mine.kvwrite-0badf00d.txt "the game's own")
file(WRITE ${area}/sub/.deep.sav.kvwrite-12345678 "a leftover below")
file(WRITE ${WORK}/outside/.far.sav.kvwrite-00000000 "outside")
file(CREATE_LINK ${WORK}/outside ${area}/linked SYMBOLIC)
file(CREATE_LINK ${WORK}/outside/.far.sav.kvwrite-00000000 ${area}/.link.sav.kvwrite-00000001 SYMBOLIC)
file(WRITE ${area}/.live.sav.kvwrite-00000002 "a live write's")

# The next run, while another process holds the live write's lock.
execute_process(COMMAND flock ${area}/.live.sav.kvwrite-00000002 ${run}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(out "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the second run: exit code ${rc}\n${out}")
endif()
e2e_expect("${out}" "Removed 2 unfinished save file(s) left in the save area by an earlier run"
  "> saved: file_exists(slot.sav) 1")
foreach(gone ${area}/${leftovers} ${area}/sub/.deep.sav.kvwrite-12345678)
  if(EXISTS ${gone})
    message(FATAL_ERROR "${gone} was to be removed")
  endif()
endforeach()
foreach(kept ${area}/.mine.kvwrite-0badf00d.txt ${area}/.live.sav.kvwrite-00000002
             ${WORK}/outside/.far.sav.kvwrite-00000000)
  if(NOT EXISTS ${kept})
    message(FATAL_ERROR "${kept} was to stay")
  endif()
endforeach()
if(NOT IS_SYMLINK ${area}/.link.sav.kvwrite-00000001 OR NOT IS_SYMLINK ${area}/linked)
  message(FATAL_ERROR "the links were to stay")
endif()
file(GLOB after LIST_DIRECTORIES false RELATIVE ${area} ${area}/.slot.sav.kvwrite-*)
if(after)
  message(FATAL_ERROR "the completed save left ${after}")
endif()

# A start with nothing to remove says nothing of it.
file(REMOVE ${area}/.live.sav.kvwrite-00000002)
e2e_run(0 out ${run})
e2e_expect_not("${out}" "Removed")
