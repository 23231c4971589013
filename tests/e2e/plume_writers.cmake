# The writers through the global methods their binders made, in the runner
# linked with the game's compiled code and a test program after it
# (driftglass's own code calls none of them): after an error it catches (a
# NaN refused by the JSON writer) the program builds a struct with nested
# arrays; the first room prints it as JSON, KVL literal text and CSV and saves
# its binary form in the save area; after the room change the second reads
# the file back with the binary reader and prints the digests of both, equal,
# then a small struct as YAML and VDF through their string wrappers, an array
# as MessagePack (base64) and a document as XML, and ends the game. The saved file's own MD5 is the digest PlumeMD5 gives.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${WADKIT} -I ${BUILD_DIR}/content ${DATA_DIR}/plume_writers.wadkit ${WORK}/plume_writers.win
  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wadkit plume_writers failed (${rc}):\n${o}${e}")
endif()
e2e_run(0 out env XDG_DATA_HOME=${WORK}/data ${BUILD_DIR}/tests/e2e_plume_runner -game ${WORK}/plume_writers.win
        -headless)
e2e_expect("${out}"
  "Game code: the compiled code linked into this executable"
  "> refused: Plume:\nNaN has no JSON form\n "
  "> JSON: {\"done\":true,\"levels\":[[1,[2,3]],[]],\"name\":\"glass\",\"rows\":[[\"a,b\",1.50],[\"q\\\"t\",2]]}"
  "> KVL:\ndone = true;\nlevels = [\n    [\n        1,\n        [\n            2,\n            3,\n        ],\n    ],\n    [],\n];\nname = \"glass\";\nrows = [\n    [\n        \"a,b\",\n        1.5,\n    ],\n    [\n        \"q\\\"t\",\n        2,\n    ],\n];\n"
  "> CSV: \"a,b\",1.50,\r\"q\"\"t\",2,"
  "> YAML:\na: 1\nb: \n  c: x"
  "> VDF:\n\"a\" \"1\"\n\"b\"\n{\n\t\"c\" \"x\"\n}"
  "> MessagePack: lKF4w//LP/gAAAAAAAA="
  "> XML:\n<?xml version=\"1.0\"?>\n<a>\r\t<b>hi</b>\r</a>"
  "###game_end###0")
e2e_expect_not("${out}" "> not refused" "ERROR")
string(REGEX MATCH "> MD5 written ([0-9a-f]+), read ([0-9a-f]+), equal 1" _ "${out}")
if(NOT CMAKE_MATCH_1 OR NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
  message(FATAL_ERROR "the digests of the tree and of what was read back differ:\n${out}")
endif()
file(GLOB_RECURSE saved ${WORK}/data/*/tree.bin)
list(LENGTH saved n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "tree.bin is not in the save area under ${WORK}/data (${saved}):\n${out}")
endif()
file(MD5 ${saved} digest)
if(NOT digest STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the saved file's MD5 ${digest} is not PlumeMD5's ${CMAKE_MATCH_1}")
endif()
