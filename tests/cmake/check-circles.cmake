# cmake -DPYTHON=<python3> -DROOT=<source> -P check-circles.cmake: the circle check on the fixture
# tests/cmake/file-circle, whose base/Reader and base/Writer call each other (Writer through
# base/Names.h, a header without a source). The check must fail and name both, and only them.
execute_process(COMMAND ${PYTHON} ${ROOT}/scripts/check-circles.py ${CMAKE_CURRENT_LIST_DIR}/file-circle
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "the circle check gave ${rc} on a tree with a circle, not 1:\n${out}")
endif()
if(NOT out STREQUAL "Files that call each other in a circle: base/Reader, base/Writer\n")
  message(FATAL_ERROR "the circle check did not name base/Reader and base/Writer alone:\n${out}")
endif()
message(STATUS "the circle check refused base/Reader <-> base/Writer")
