# Shared helpers: every folder is one static library built from the sources it holds.

set(ARCAVEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
# Warnings are errors in CI and development builds (scripts/test.sh), never in a user's or
# packager's build, which a newer compiler's new warning must not break.
if(ARCAVEL_WERROR)
  list(APPEND ARCAVEL_WARNINGS -Werror)
endif()

# arcavel_library(<folder> DEPS <targets...>): library arcavel_<folder> from <folder>/*.cpp,
# except main.cpp files (they belong to executables).
function(arcavel_library NAME)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(arcavel_${NAME} STATIC ${srcs})
  target_include_directories(arcavel_${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(arcavel_${NAME} PUBLIC ${A_DEPS})
  target_compile_options(arcavel_${NAME} PRIVATE ${ARCAVEL_WARNINGS})
  target_precompile_headers(arcavel_${NAME} PRIVATE <QString> <QStringList> <QByteArray> <QDateTime>
                            <vector> <string> <memory> <functional>)
endfunction()

# arcavel_tests(<folder> LIBS <targets...>): one GoogleTest executable test_<folder> from
# tests/<folder>/*.cpp, each test registered with CTest.
function(arcavel_tests NAME)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${NAME} ${srcs})
  target_link_libraries(test_${NAME} PRIVATE ${A_LIBS} arcavel_testsupport GTest::gtest GTest::gmock)
  target_compile_options(test_${NAME} PRIVATE ${ARCAVEL_WARNINGS})
  target_precompile_headers(test_${NAME} PRIVATE <gtest/gtest.h> <QString> <QByteArray> <vector> <string>)
  gtest_discover_tests(test_${NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${NAME} TIMEOUT 600
                       ENVIRONMENT "ARCAVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ARCAVEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
