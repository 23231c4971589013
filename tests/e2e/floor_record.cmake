# The title room's creation code overwrites its floor from floor.bin beside
# the data file with the data-format library's tilemap reader: a record of
# another floor (glass inlaid along the foot, nothing above) shows that floor
# in the frame; a record naming a tileset that is not the floor's is logged
# and the floor stays as described. After a deliberate change of a picture,
# look at ${WORK}/<case>.png and copy it over tests/e2e/golden/floor_record_<case>.png.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/floor_record.wadkit ${WORK}/floor_record.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit floor_record failed (${rc}):\n${o}${e}")
endif()
set(frames ${WORK}/escape.bin)
e2e_escape_frames(${frames} 5)

# Octal escapes of n little-endian bytes of v, for printf.
function(le_bytes out v n)
  set(s "")
  foreach(i RANGE 1 ${n})
    math(EXPR b "${v} % 256")
    math(EXPR v "${v} / 256")
    math(EXPR o2 "${b} / 64")
    math(EXPR o1 "(${b} / 8) % 8")
    math(EXPR o0 "${b} % 8")
    string(APPEND s "\\${o2}${o1}${o0}")
  endforeach()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# A 32 x 18 record at (0, 0) of tileset `tileset`: tile 5 on the three rows
# above the foot, nothing elsewhere; cells column by column.
function(write_floor path tileset)
  le_bytes(zero8 0 8)
  le_bytes(w 32 4)
  le_bytes(h 18 4)
  le_bytes(empty 0 4)
  le_bytes(inlaid 5 4)
  set(record "${zero8}${zero8}${w}${h}${tileset}\\000")
  foreach(column RANGE 0 31)
    foreach(row RANGE 0 17)
      if(row GREATER_EQUAL 14 AND row LESS_EQUAL 16)
        string(APPEND record "${inlaid}")
      else()
        string(APPEND record "${empty}")
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND printf "${record}" OUTPUT_FILE ${path} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "printf failed (${rc})")
  endif()
endfunction()

function(run_case name)
  file(REMOVE_RECURSE ${WORK}/data ${WORK}/${name}.png)
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
          ${EXE} -game ${WORK}/floor_record.win -playback ${frames} -screenshot ${WORK}/${name}.png)
  e2e_expect("${out}" "###game_end###0" ${ARGN})
  e2e_expect_not("${out}" "ERROR" "Unable to find builtin" "floor.bin not read")
  set(golden ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/golden/floor_record_${name}.png)
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${WORK}/${name}.png ${golden} 6 64
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the frame ${WORK}/${name}.png differs from ${golden} (${rc}):\n${o}${e}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

write_floor(${WORK}/floor.bin ts_room)
run_case(other)
e2e_expect_not("${out}" "the floor stays as described")

write_floor(${WORK}/floor.bin ts_gone)
run_case(described "Driftglass: floor.bin holds tiles of ts_gone, not of ts_room; the floor stays as described")
