# Shared build rules: warnings, sanitizers and the one-library-per-folder layout.

set(ZELV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(ZELV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
include("${CMAKE_CURRENT_LIST_DIR}/ZelvSuites.cmake")
# Precompiled headers pay off when the same tree is rebuilt after small changes. A build from
# nothing is slower with them: every target makes its own precompiled header, and loading one
# (100-270 MB) into each compiler costs about as much as the parsing it saves once several
# compilers run at the same time. So they are off unless asked for.
option(ZELV_PCH "Precompile the standard, Qt, JSON and GoogleTest headers for each target" OFF)

# zelv_precompile(<target> <header under cmake/pch/>)
function(zelv_precompile target header)
  if(ZELV_PCH)
    target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/${header}")
  endif()
endfunction()

# Applies our warning level and, in the test build, the sanitizers to a target of our own.
function(zelv_target_options target)
  target_compile_options(${target} PRIVATE ${ZELV_WARNINGS})
  if(ZELV_SANITIZE)
    target_compile_options(${target} PRIVATE ${ZELV_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${ZELV_SANITIZER_FLAGS})
    # A position-independent program is relocated every time it starts: with the sanitizers'
    # tables that is millions of pointers, most of a test process's start-up. The tests start
    # thousands of processes; the released program stays position-independent.
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()

# zelv_add_library(<name> <folder under src/> [DEPS <targets...>])
# Every .cpp of the folder goes into one static library; includes are rooted at src/.
function(zelv_add_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp"
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
  if(NOT _sources)
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  zelv_target_options(${name})
  if(folder MATCHES "^ui/")
    zelv_precompile(${name} qt_widgets.h)
  else()
    zelv_precompile(${name} std.h)
  endif()
endfunction()

# zelv_add_tests(<folder> [LABEL <label>] [SOURCES <shared sources...>] DEPS <targets...>)
# One test program per folder under tests/, labelled with the folder's name unless a label is
# given; SOURCES are compiled into the program besides the folder's own files. CTest runs each
# suite of the program as one entry.
function(zelv_add_tests folder)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;SOURCES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT _sources)
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL "${folder}")
  endif()
  string(REPLACE "/" "_" _name "${folder}")
  set(_exe test_${_name})
  add_executable(${_exe} ${_sources} ${ARG_SOURCES})
  target_link_libraries(${_exe} PRIVATE zelv_test_support ${ARG_DEPS} GTest::gmock)
  zelv_target_options(${_exe})
  if(folder MATCHES "^ui/")
    zelv_precompile(${_exe} test_widgets.h)
  else()
    zelv_precompile(${_exe} test.h)
  endif()
  if(ZELV_SANITIZE)
    # The tests' own code is instrumented but not optimised: it is compiled far more often than
    # it runs, and the code under test keeps the build's optimisation.
    target_compile_options(${_exe} PRIVATE -O0)
  endif()
  zelv_add_test_suites(${_exe} "${ARG_LABEL}")
endfunction()
