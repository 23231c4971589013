# Compiles SOURCE with the kvl layer's include roots, once as written (it must
# compile) and once with KVL_MISTAKE defined (it must not): the mistake the
# file shows is refused by the compiler, not by a reader.
separate_arguments(include_args UNIX_COMMAND "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only ${include_args})
execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE good OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT good EQUAL 0)
  message(FATAL_ERROR "the correct form of ${SOURCE} does not compile:\n${err}")
endif()
execute_process(COMMAND ${CXX} ${flags} -DKVL_MISTAKE ${SOURCE} RESULT_VARIABLE bad OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(bad EQUAL 0)
  message(FATAL_ERROR "the mistake in ${SOURCE} compiles")
endif()
