# The tree utilities through the global methods their binders made, in the
# runner linked with the game's compiled code and a test program after it
# (driftglass's own code calls none of them): after an error it catches (a
# tag naming a plain script, refused before the script could run) the program
# makes two gems with a constructor whose methods are statics; the first room
# tags them with PlumeReconstructionPack and keeps the tree as JSON; after the
# room change the second reads the JSON back, unpacks it and calls the gems'
# static methods, deep-copies the tree and polishes the copy's first gem (the
# source's stays), adds up the shine with PlumeForeach, merges a new name into
# the copy and pictures both trees with PlumeVisualize, then ends the game.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/plume_utilities.wadkit ${WORK}/plume_utilities.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit plume_utilities failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out ${BUILD_DIR}/tests/e2e_plume_runner -game ${WORK}/plume_utilities.win -headless)
e2e_expect("${out}"
  "Game code: the compiled code linked into this executable"
  "> refused: Plume:\nConstructor \"t_note\" names a script asset, not a constructor script"
  "> t_note ran: 0"
  "> JSON: {\"gems\":[{\"__instanceof__\":\"t_Gem\",\"name\":\"ruby\",\"shine\":3},{\"__instanceof__\":\"t_Gem\",\"name\":\"jade\",\"shine\":1}],\"name\":\"hoard\"}"
  "> unpacked: t_Gem, ruby shines 3"
  "> copy: ruby shines 4; source: ruby shines 3"
  "> shine: 4"
  "> picture:\n{}\n ├─ gems:[]\n │        ├─{t_Gem}\n │        │  ├─ name: \"ruby\"\n │        │  ╰─ shine: 3\n │        ╰─{t_Gem}\n │           ├─ name: \"jade\"\n │           ╰─ shine: 1\n ╰─ name: \"hoard\"\n"
  "> ascii:\n{}\n |- gems:[]\n |        |-{t_Gem}\n |        |  |- name: \"ruby\"\n |        |  \\- shine: 4\n |        \\-{t_Gem}\n |           |- name: \"jade\"\n |           \\- shine: 1\n \\- name: \"trove\"\n"
  "###game_end###0")
e2e_expect_not("${out}" "> not refused" "ERROR")
