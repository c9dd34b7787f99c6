# One CTest entry per GoogleTest suite of a test program.
#
# Every test process pays for loading the program, the sanitizers' start-up and the leak check at
# exit, which under the sanitizers costs more than most tests themselves; a suite's tests share
# that cost. The suites are read from the program when CTest runs (as gtest_discover_tests does in
# its PRE_TEST mode), so a new test is picked up without running CMake again.
#
# Used in two ways: included by the project for zelv_add_test_suites(), and run by CTest in
# script mode (ZELV_SUITES_EXE set) to list a program's suites into a file of add_test() calls.

if(DEFINED ZELV_SUITES_EXE)
  execute_process(COMMAND "${ZELV_SUITES_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ZELV_SUITES_DIR}"
                  TIMEOUT 60
                  RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Could not list the tests of ${ZELV_SUITES_EXE} (${_rc}):\n${_out}\n${_err}")
  endif()
  set(_content "")
  string(REPLACE "\n" ";" _lines "${_out}")
  foreach(_line IN LISTS _lines)
    # Suite lines start in the first column and end with a dot; a typed or parameterised suite
    # carries a comment after it. Test lines are indented.
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      string(APPEND _content
        "add_test([==[${_suite}]==] [==[${ZELV_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${ZELV_SUITES_DIR}]==]"
        " LABELS [==[${ZELV_SUITES_LABEL}]==])\n")
    endif()
  endforeach()
  file(WRITE "${ZELV_SUITES_FILE}" "${_content}")
  return()
endif()

set(_ZELV_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# zelv_add_test_suites(<test program target> <label>)
function(zelv_add_test_suites target label)
  set(_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(_list "${_base}.cmake")
  set(_exe "$<TARGET_FILE:${target}>")
  string(CONCAT _include
    "if(EXISTS \"${_exe}\")\n"
    "  if(NOT EXISTS \"${_list}\" OR NOT \"${_list}\" IS_NEWER_THAN \"${_exe}\" OR\n"
    "     NOT \"${_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    file(REMOVE \"${_list}\")\n"
    "    execute_process(COMMAND \"${CMAKE_COMMAND}\" -D \"ZELV_SUITES_EXE=${_exe}\"\n"
    "                    -D \"ZELV_SUITES_DIR=${CMAKE_CURRENT_BINARY_DIR}\" -D \"ZELV_SUITES_LABEL=${label}\"\n"
    "                    -D \"ZELV_SUITES_FILE=${_list}\" -P \"${_ZELV_SUITES_SCRIPT}\"\n"
    "                    RESULT_VARIABLE _zelv_rc)\n"
    "    if(NOT _zelv_rc EQUAL 0)\n"
    "      add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)\n"
    "    endif()\n"
    "  endif()\n"
    "  if(EXISTS \"${_list}\")\n"
    "    include(\"${_list}\")\n"
    "  endif()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${_base}_include.cmake" CONTENT "${_include}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_base}_include.cmake")
endfunction()
