# Shared build helpers.
#
# Each folder of platform/ and src/ is a static library of its own, so that a
# test links only what it uses; `platform` and `engine` are umbrellas over all
# of them.

# Adds <dir>/CMakeLists.txt when <dir> exists, and every <dir>/*/CMakeLists.txt
# when <dir> itself has none.
function(qm_add_subdirectories dir)
  set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT IS_DIRECTORY ${abs})
    return()
  endif()
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${abs} CONFIGURE_DEPENDS ${abs}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${abs}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# qm_platform_library(<name> SOURCES ... [LIBS ...])
# A part of the platform stand-in layer; joins the `platform` umbrella.
function(qm_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC platform_headers ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY QM_PLATFORM_LIBS ${name})
endfunction()

# qm_engine_library(<name> SOURCES ... [LIBS ...])
# A subsystem of the engine (a folder of src/); joins the `engine` umbrella.
function(qm_engine_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC platform_headers ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY QM_ENGINE_LIBS ${name})
endfunction()

# qm_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SERIAL])
# SERIAL: the tests run alone (real-time audio that must not be starved).
# A GoogleTest executable registered with CTest. Every test runs headless with
# its own fresh QUELLMOOR_HOME (see tests/support/qm_test_main.cpp).
function(qm_add_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qm_test_support ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_LABELS)
    set(A_LABELS ${name})
  endif()
  include(GoogleTest)
  # The environment comes from the test main and the sanitizer defaults in
  # tests/support, so a test runs the same under ctest and by hand.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}" RUN_SERIAL ${A_SERIAL})
endfunction()

# qm_add_test_folder(<prefix> [LIBS ...] [TIMEOUT s] [SERIAL names...])
# In the calling test folder every *Test.cpp becomes its own test executable
# test_<prefix>_<Name>; every other .cpp there is shared support code linked
# into each of them.
function(qm_add_test_folder prefix)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;SERIAL" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests "")
  set(support "")
  foreach(f IN LISTS all)
    if(f MATCHES "Test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND support ${f})
    endif()
  endforeach()
  set(libs ${A_LIBS})
  if(support)
    add_library(${prefix}_test_support STATIC ${support})
    target_link_libraries(${prefix}_test_support PUBLIC qm_test_support ${A_LIBS})
    set(libs ${prefix}_test_support ${A_LIBS})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  foreach(f IN LISTS tests)
    get_filename_component(n ${f} NAME_WE)
    string(REGEX REPLACE "Test$" "" n ${n})
    set(serial "")
    if(n IN_LIST A_SERIAL)
      set(serial SERIAL)
    endif()
    qm_add_test(test_${prefix}_${n} SOURCES ${f} LIBS ${libs} LABELS ${prefix} TIMEOUT ${A_TIMEOUT} ${serial})
  endforeach()
endfunction()

# Resource embedding for the programs and tests.
include(${CMAKE_CURRENT_LIST_DIR}/QmResources.cmake)

# LuaJIT and the export of the Lua C API from a program.
include(${CMAKE_CURRENT_LIST_DIR}/QmLua.cmake)
