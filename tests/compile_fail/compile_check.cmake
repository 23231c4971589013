# Compiles SOURCE with the kvl layer's include roots, once as written (it must
# compile) and once per mistake it shows (it must not): a file with one mistake
# puts it under `#ifdef KVL_MISTAKE`, a file with several numbers them
# (`#if KVL_MISTAKE == 2`) and each is compiled on its own. The mistakes are
# refused by the compiler, not by a reader. PCH names the kvl layer's header
# precompiled with these flags, which every file includes first.
# A file whose text says "compiled as the game's code" is compiled as the
# game's library is (KORVANE_GAME_CODE, optimised, a dangling proxy an error:
# GCC sees one only when it optimises), on the header precompiled so
# (PCH_GAME).
separate_arguments(include_args UNIX_COMMAND "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only ${include_args})
file(READ ${SOURCE} text)
string(FIND "${text}" "compiled as the game's code" game_code)
if(NOT game_code EQUAL -1)
  set(flags -std=c++20 -O2 -Wall -Werror=dangling-pointer -Werror=return-local-addr -DKORVANE_GAME_CODE -c
      -o /dev/null ${include_args})
  set(PCH ${PCH_GAME})
endif()
if(PCH AND EXISTS ${PCH}.gch)
  list(APPEND flags -include ${PCH})
endif()
execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE good OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT good EQUAL 0)
  message(FATAL_ERROR "the correct form of ${SOURCE} does not compile:\n${err}")
endif()
string(REGEX MATCHALL "KVL_MISTAKE == [0-9]+" numbered "${text}")
set(mistakes "")
foreach(m ${numbered})
  string(REGEX REPLACE "KVL_MISTAKE == " "" n "${m}")
  list(APPEND mistakes ${n})
endforeach()
list(REMOVE_DUPLICATES mistakes)
if(NOT mistakes)
  set(mistakes 1)
endif()
foreach(n ${mistakes})
  execute_process(COMMAND ${CXX} ${flags} -DKVL_MISTAKE=${n} ${SOURCE} RESULT_VARIABLE bad OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(bad EQUAL 0)
    message(FATAL_ERROR "mistake ${n} in ${SOURCE} compiles")
  endif()
endforeach()
