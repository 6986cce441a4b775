# One library per subsystem folder and one GoogleTest executable per subsystem.

# Unity builds (the sanitizer presets turn KORVO_UNITY_BUILD on): only the targets listed here, whose
# files share no file-local names. A target whose files would collide (two anonymous-namespace
# helpers of one name) builds file by file until its names are made distinct; then it may join.
option(KORVO_UNITY_BUILD "Unity builds of the targets in KORVO_UNITY_TARGETS" OFF)
# The sanitizer presets (the CI build) turn this on, so no warning in src/ comes back.
option(KORVO_WERROR "Treat warnings in the subsystem libraries as errors" OFF)
# 0 puts a whole target in one source, which shows every clash of file-local names at once.
set(KORVO_UNITY_BATCH 16 CACHE STRING "Sources per unity file")
# Test sources compile at -O0, where parsing and template instantiation are nearly all the time: larger
# batches share that work across more files.
set(KORVO_TEST_UNITY_BATCH 64 CACHE STRING "Sources per unity file of a test executable")
# Test executables whose files clash at the larger batch (names brought in by using-directives) keep the
# library batch until they are made distinct.
set(KORVO_TEST_UNITY_SMALL framework_tests)
set(KORVO_UNITY_TARGETS
  kernel app input resourcesystem world behaviours online audio registrytypes platform
  kernel_tests app_tests platform_tests resourcesystem_tests world_tests behaviours_tests game_tests
  audio_tests online_tests registrytypes_tests scripting scripting_tests pools animgraph animgraph_tests
  physics physics_tests game input_tests actor actor_tests
  display display_tests registry registry_tests render render_tests framework framework_tests
  effects effects_tests navigation navigation_tests gamescript writers contentc_steps tools_tests)

function(_tt_unity target)
  if(KORVO_UNITY_BUILD AND target IN_LIST KORVO_UNITY_TARGETS)
    set(batch ${KORVO_UNITY_BATCH})
    if(target MATCHES "_tests$" AND NOT target IN_LIST KORVO_TEST_UNITY_SMALL)
      set(batch ${KORVO_TEST_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A source included into a unity file is no longer the main file, so GCC warns about every test
      # fixture in an unnamed namespace (thousands of lines that hide the real warnings).
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# tt_library(<target> DIR <src folder> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Compiles every .cpp/.c below src/<folder> (except what other targets own, see EXCLUDE).
function(tt_library target)
  cmake_parse_arguments(A "" "DIR" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${A_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/src/${A_DIR}/*.c)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/src/${ex}/")
  endforeach()
  if(NOT srcs)
    # A subsystem folder whose first files have not landed yet.
    set(srcs ${CMAKE_BINARY_DIR}/empty_${target}.cpp)
    file(WRITE ${srcs} "// empty\n")
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(KORVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  _tt_unity(${target})
endfunction()

# tt_tests(<target> DIR <tests folder> DEPS <targets...>)
# Builds every .cpp below tests/<folder> into one executable run through CTest.
function(tt_tests target)
  if(NOT KORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  # tools: the header-only format writers, which tests/support forwards to.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC reads an assertion under an unbraced if as a dangling else, though GoogleTest's macros are
    # written to be safe there.
    target_compile_options(${target} PRIVATE -Wno-dangling-else)
  endif()
  if(KORVO_SANITIZE)
    # Instrumented test bodies are the slowest sources to optimise, and the code under test keeps -Og.
    target_compile_options(${target} PRIVATE -O0)
    if(KORVO_SANITIZE STREQUAL "address")
      # UBSan doubles the time to compile a test body; the code under test keeps it.
      target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    endif()
  endif()
  _tt_unity(${target})
  # The header pays off only across many sources: a unity build has a few per executable, and building
  # the header cost more than it saved in them.
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <string> <vector> <cstdint>)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;KORVO_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()

# tt_test_support(<test target>): adds the shared test helpers of tests/support and the format writers
# (tools/writers, defined after the subsystems; the name resolves when the build is generated).
function(tt_test_support target)
  if(TARGET ${target})
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
    target_sources(${target} PRIVATE ${support})
    target_link_libraries(${target} PRIVATE writers ZLIB::ZLIB)
  endif()
endfunction()

# tt_forbid_includes(<src folder> <folder>...): the folder includes nothing from the folders named, which
# sit above it. Checked when the build is configured, and again by a test, which also sees later edits.
function(tt_forbid_includes from)
  string(REPLACE ";" "," forbidden "${ARGN}")
  set(check ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFROM=${from} -DFORBIDDEN=${forbidden}
      -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake)
  execute_process(COMMAND ${check} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "include direction broken (see above)")
  endif()
  if(KORVO_BUILD_TESTS)
    string(MAKE_C_IDENTIFIER "${from}" name)
    add_test(NAME include_direction_${name} COMMAND ${check})
  endif()
endfunction()
