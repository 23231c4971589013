# A compiled function holds a ds grid in a cursor: cells written and summed
# in loops (the sums along row views), updated in place; after the grid is
# resized the cursor and a row view taken before reach the new cells by id and
# warn outside them; a destroyed grid raises an error the script catches, and
# a grid made in the same slot is the cursor's. A grid of reals reached by id
# reads and updates the resized grid's cells, warns outside them and raises
# once destroyed.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_grid_cursor game)
e2e_run(0 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "index out of bounds writing [3,1] - size is [2,5]"
                    "caught: Data structure with index does not exist."
                    "grid cursor: sum 138, corner 123, kept 12, ids same, [0,0] 5"
                    "index out of bounds writing [2,1] - size is [2,2]"
                    "caught by id: Data structure with index does not exist."
                    "grid by id: 3.50, after resize 4")
