# Compiler, linker and cache settings shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these sloppiness flags to hit the cache.
  set(_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

# Stored numeric results must match bit for bit: SSE2 maths, no contraction.
add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

set(KORVO_SANITIZE "" CACHE STRING "Sanitizers: address, thread or empty")
if(KORVO_SANITIZE)
  # Line tables are all a sanitizer report needs; full debug information doubles the compile time.
  # -Og finds the same faults as -O2, keeps most of -O1's speed at run time and compiles in a fifth less
  # time than -O1.
  add_compile_options(-g1 -Og)
endif()
if(KORVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(KORVO_SANITIZER=1)
elseif(KORVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(KORVO_SANITIZER=1)
endif()

option(KORVO_ASSERTS "Keep asserts in optimised builds" OFF)
if(KORVO_ASSERTS)
  add_compile_options(-UNDEBUG)
  add_compile_definitions(KORVO_ASSERTS=1)
endif()
