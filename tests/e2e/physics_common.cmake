# What the physics drops share: driftglass runs data/<name>.wadkit without a
# display; the box falls onto the block, its Collision event prints once
# naming the block, its phy_position_y (printed 60 frames into the room it
# ends in; `when` says so in a failure) is the block's top less the box's
# height within the two shapes' skins, and the last frame matches
# golden/<name>.png (128 x 96).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

function(e2e_physics_drop name when)
  e2e_build_fixture(${name} game)
  set(actual ${WORK}/${name}.png)
  set(golden ${CMAKE_CURRENT_LIST_DIR}/golden/${name}.png)
  file(REMOVE_RECURSE ${WORK}/data ${actual})
  e2e_run(0 out env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=${WORK}/data
          ${EXE} -game ${game} -screenshot ${actual})
  e2e_expect("${out}" "> started" "> hit obj_block" "> finish")
  string(REGEX MATCHALL "> hit " hits "${out}")
  list(LENGTH hits count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the Collision event printed ${count} times:\n${out}")
  endif()
  string(REGEX MATCH "> y ([0-9.]+)" found "${out}")
  if(NOT found)
    message(FATAL_ERROR "no phy_position_y line:\n${out}")
  endif()
  # 70 - 16 = 54 pixels, less up to a pixel for the skins and the resting slop.
  if(CMAKE_MATCH_1 LESS 53 OR CMAKE_MATCH_1 GREATER 54.01)
    message(FATAL_ERROR "phy_position_y ${when} is ${CMAKE_MATCH_1}, not about 54:\n${out}")
  endif()
  execute_process(COMMAND ${BUILD_DIR}/tests/e2e_png_compare ${actual} ${golden} 16 8
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the frame differs from ${golden}:\n${o}${e}actual image: ${actual}\nrun output:\n${out}")
  endif()
endfunction()
