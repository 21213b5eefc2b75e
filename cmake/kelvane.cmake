# Shared helpers for the project's targets.

# Our own code builds with every warning as an error; third-party code is never passed here.
function(kelvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# kelvane_library(NAME DIR [DEPS ...]): a static library from every .cpp below DIR. Its symbols
# stay inside whichever plugin or program links it: calls between them are direct (no PLT
# stub on the render path), and two builds loaded in one host never share an object.
function(kelvane_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kelvane_warnings(${name})
  # The block loops rely on GCC vectorising them; at -O2 (what distributions build with) its
  # cheapest cost model leaves most of them scalar. Vectorising never reorders a sum here (no
  # -ffast-math), so the samples are the same either way.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
endfunction()

# kelvane_test(NAME LABEL label [LOCK resource] SOURCES ... LIBS ...): one GoogleTest program,
# its cases registered with CTest under the given label (and run one at a time with any other
# test holding the same resource).
function(kelvane_test name)
  cmake_parse_arguments(ARG "" "LABEL;LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  kelvane_warnings(${name})
  if(ARG_LOCK)
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} RESOURCE_LOCK ${ARG_LOCK}
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
