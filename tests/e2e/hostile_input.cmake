# Hostile data files and programs run by driftglass on SDL's offscreen driver:
# each ends with a clear message and the exit code the README states (1 for a
# data file that fails to load, the game_end value otherwise), crashes and
# hangs nothing, prints no control byte raw, and writes nothing outside the
# save area.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
set(home ${WORK}/home)
set(data ${home}/data)
set(outside ${WORK}/outside)
set(cwd ${WORK}/cwd)
file(MAKE_DIRECTORY ${data} ${home}/config ${WORK}/tmp ${outside} ${cwd})
foreach(name masks bbox tilemap images project links)
  e2e_build_fixture(hostile_${name} ${name})
endforeach()
string(ASCII 27 escape)

# Everything below WORK (files and folders), the fixtures excepted.
function(listing out)
  file(GLOB_RECURSE all LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
  list(SORT all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# hostile_run(<exit code> <save area below data, or ""> <output var> ARGS...):
# runs driftglass, then checks that no control byte reached its output raw
# and that whatever appeared lies in the save area.
function(hostile_run expected area out)
  listing(before)
  execute_process(
    COMMAND env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen HOME=${home} XDG_DATA_HOME=${data}
            XDG_CONFIG_HOME=${home}/config TMPDIR=${WORK}/tmp ${EXE} ${ARGN}
    WORKING_DIRECTORY ${cwd} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT "${rc}" STREQUAL "${expected}")
    message(FATAL_ERROR "${ARGN}: exit code ${rc}, expected ${expected}\n${o}${e}")
  endif()
  string(FIND "${o}${e}" "${escape}" raw)
  if(NOT raw EQUAL -1)
    message(FATAL_ERROR "${ARGN}: a control byte reached the output raw\n${o}${e}")
  endif()
  listing(after)
  list(REMOVE_ITEM after ${before})
  string(REPLACE "." "\\." pattern "home/data/${area}")
  foreach(entry ${after})
    if(area STREQUAL "" OR NOT entry MATCHES "^${pattern}(/|$)")
      message(FATAL_ERROR "${ARGN}: wrote ${WORK}/${entry}, outside the save area\n${o}${e}")
    endif()
  endforeach()
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

# Data files refused as they load.
hostile_run(1 "" out -game ${masks} -headless)
e2e_expect("${out}" "SPRT chunk: sprite \"spr_huge\": it has more masks than frames" "Failed to load the game")
hostile_run(1 "" out -game ${bbox} -headless)
e2e_expect("${out}" "SPRT chunk: sprite \"spr_\\x1b[2Jbox\\x07\": its bounding box is larger than any sprite")
hostile_run(1 "" out -game ${tilemap} -headless)
e2e_expect("${out}" "has a tilemap of more than 16777216 cells" "Failed to load the game")

# Texture pages whose headers ask for more than any texture: refused as they
# are read, the game drawn on.
hostile_run(0 "" out -game ${images} -debugoutput)
e2e_expect("${out}" "ReadGIF :: the first frame is larger than a texture"
           "CompactImage_Decode :: the image is larger than a texture" "> three frames drawn" "###game_end###0")

# A project name leading out of the data folder: every writer stays in the
# one folder the name becomes. Read-backs larger than a texture write nothing.
set(area ".._.._outside_proj")
hostile_run(0 "${area}" out -game ${project} -headless)
e2e_expect("${out}" "GR_D3D_Device->CreateTexture2D" "> saved" "###game_end###0")
foreach(file shot.png linked/a.png linked/screen.png linked/inputs.rec)
  if(NOT EXISTS ${data}/${area}/${file})
    message(FATAL_ERROR "${file} was not saved into ${data}/${area}\n${out}")
  endif()
endforeach()
foreach(file big.png wide.png)
  if(EXISTS ${data}/${area}/${file})
    message(FATAL_ERROR "${file}: a read-back larger than a texture was written\n${out}")
  endif()
endforeach()

# Links inside the save area lead nowhere: a folder and two files linked to
# a folder outside it.
set(area e2e_hostile_links)
file(MAKE_DIRECTORY ${data}/${area})
file(WRITE ${outside}/target.png "theirs")
file(COPY /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf DESTINATION ${outside})
file(CREATE_LINK ${outside} ${data}/${area}/linked SYMBOLIC)
file(CREATE_LINK ${outside}/target.png ${data}/${area}/shot.png SYMBOLIC)
file(CREATE_LINK ${outside}/DejaVuSans.ttf ${data}/${area}/font.ttf SYMBOLIC)
hostile_run(0 "${area}" out -game ${links} -headless)
e2e_expect("${out}" "a folder on its way is a link or no folder" "> font_add(linked/font.ttf): ref font -1"
           "> font_add(font.ttf): ref font -1" "> saved" "###game_end###0")
file(GLOB left RELATIVE ${outside} ${outside}/*)
list(SORT left)
file(READ ${outside}/target.png theirs)
if(NOT left STREQUAL "DejaVuSans.ttf;target.png" OR NOT theirs STREQUAL "theirs")
  message(FATAL_ERROR "the folder outside the save area changed: ${left}, target.png \"${theirs}\"\n${out}")
endif()
if(IS_SYMLINK ${data}/${area}/shot.png OR NOT EXISTS ${data}/${area}/shot.png)
  message(FATAL_ERROR "shot.png was not saved in place of its link\n${out}")
endif()

# FIFOs where the runner looks beside the game by itself: the page file, the
# splash image, options.ini and the debug side file. Frames run (the splash
# is shown only then), and nothing waits on a FIFO.
set(folder ${WORK}/fifo)
file(MAKE_DIRECTORY ${folder})
e2e_build_fixture(hostile_fifo fifo_game)
file(RENAME ${fifo_game} ${folder}/hostile_fifo.win)
execute_process(COMMAND mkfifo splash.png options.ini texture_0.zztex hostile_fifo.zzdebug
                WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkfifo failed (${rc})")
endif()
hostile_run(0 "" out -game ${folder}/hostile_fifo.win)
e2e_expect("${out}" "> three frames drawn" "###game_end###0")
file(REMOVE_RECURSE ${folder})
