# cmake -DARCAVEL_ROOT=<source> -DWORK=<folder> -DGENERATOR=<generator> -P check-header-alone.cmake: configures and
# builds tests/cmake/header-alone, whose lib/Lonely.h compiles only after lib/Fine.h; the build
# must fail and name Lonely.h, and Fine.h alone must have compiled.
set(fixture ${CMAKE_CURRENT_LIST_DIR}/header-alone)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${fixture} -B ${WORK} -G ${GENERATOR} -DARCAVEL_ROOT=${ARCAVEL_ROOT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fixture failed:\n${out}")
endif()
# Every header, also after the first that fails.
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} -- ${keep_going}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the header check built a header that compiles only in company:\n${out}")
endif()
if(NOT out MATCHES "lib/Lonely\\.h[^\n]*error")
  message(FATAL_ERROR "the build failed, but not on lib/Lonely.h:\n${out}")
endif()
# Only parsed, so no object is left: Fine.h was compiled and did not fail.
if(NOT out MATCHES "Fine\\.h\\.cpp\\.o" OR out MATCHES "FAILED: [^\n]*Fine\\.h")
  message(FATAL_ERROR "lib/Fine.h did not compile alone:\n${out}")
endif()
message(STATUS "the header check refused lib/Lonely.h and passed lib/Fine.h")
