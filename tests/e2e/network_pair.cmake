# Two real driftglass processes talk over loopback: the server of
# data/network_server.wadkit listens on a port this script picks (its last
# argument, read with parameter_string), the client of
# data/network_client.wadkit connects to it (trying again while the server is
# not listening yet), sends a packet, prints the answer and ends; the server
# prints the packet from its Networking event, answers, and ends when the
# client has left. Both end with exit code 0 within the time limit. A port
# that another program holds makes the server say so, and another is tried.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(name network_server network_client)
  execute_process(COMMAND ${WADKIT} -I ${CMAKE_CURRENT_LIST_DIR}/programs ${DATA_DIR}/${name}.wadkit ${WORK}/${name}.win
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wadkit ${name} failed (${rc}):\n${o}${e}")
  endif()
endforeach()
set(run env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none XDG_DATA_HOME=${WORK}/data)
foreach(attempt RANGE 1 5)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 r)
  math(EXPR port "20000 + ${r} * 4")
  file(REMOVE ${WORK}/server.txt)
  # The server's output goes to its file; the pipe between the two carries nothing.
  execute_process(
    COMMAND ${run} sh -c "exec \"$0\" -game \"$1\" \"$2\" >\"$3\" 2>&1" ${EXE} ${WORK}/network_server.win ${port}
            ${WORK}/server.txt
    COMMAND ${run} ${EXE} -game ${WORK}/network_client.win ${port}
    WORKING_DIRECTORY ${WORK} RESULTS_VARIABLE codes OUTPUT_VARIABLE client ERROR_VARIABLE client TIMEOUT 90)
  file(READ ${WORK}/server.txt server)
  if(NOT server MATCHES "> server: listening on socket -1")
    break()
  endif()
  message(STATUS "port ${port} is taken, trying another")
endforeach()
file(WRITE ${WORK}/client.txt "${client}")
if(NOT "${codes}" STREQUAL "0;0")
  message(FATAL_ERROR "exit codes ${codes} (server;client), expected 0;0\n--- server:\n${server}\n--- client:\n${client}")
endif()
e2e_expect_in_order("the server" "${server}"
  "> caught first: Cannot apply sqrt to negative number."
  "> server: network_set_config(99): network_set_config : unknown parameter"
  "> server: listening on socket 0"
  "> server: a client connected"
  "> server: received: hello from the client"
  "> server: the client left"
  "> server: game end")
e2e_expect_in_order("the client" "${client}"
  "> caught first: Cannot apply sqrt to negative number."
  "> client: connecting on socket 0"
  "> client: connected"
  "> client: network_send_packet: 34"
  "> client: answer: pong to hello from the client"
  "> client: game end")
e2e_expect_not("${server}${client}" "no client came in time" "no answer came in time")
