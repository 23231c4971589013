# A compiled function writes a struct's field again after struct_remove took
# it out and another struct's new field got its cell: each struct keeps its own.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
e2e_build_fixture(compiled_fields game)
e2e_run(0 out ${RUNNER} -game ${game} -headless)
e2e_expect("${out}" "fields: o.a 6, p.b 99")
