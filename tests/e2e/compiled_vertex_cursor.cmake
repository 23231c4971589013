# A compiled function fills a vertex buffer through a cursor: whole vertices
# while the store grows, writes by name between cursor writes (also inside one
# vertex), vertex_end refusing the cursor's half-written vertex, a write after
# the end raising an error the script catches; then in release mode a new
# cursor's unchecked writes and a value too wide for its element refused; then
# writes by id, whole vertices while the store grows and one element at a
# time, with a write by name between them.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_vertex_cursor game)
e2e_run(0 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "end refused: Must finish writing vertex before end."
                    "caught: VERTEX BUILDER: Must use vertex_begin() before writing to buffer"
                    "vertex cursor: 3004 vertices"
                    "caught: VERTEX BUILDER: Vertex format does not contain selected type."
                    "unchecked: 100 vertices"
                    "by id: 5002 vertices so far"
                    "by id: 5002 vertices")
