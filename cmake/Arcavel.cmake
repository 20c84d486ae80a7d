# Shared helpers: every folder is one static library built from the sources it holds.

set(ARCAVEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
# Warnings are errors in CI and development builds (scripts/test.sh), never in a user's or
# packager's build, which a newer compiler's new warning must not break.
if(ARCAVEL_WERROR)
  list(APPEND ARCAVEL_WARNINGS -Werror)
endif()
# A test fixture in an unnamed namespace is no risk in a grouped source, where the compiler no
# longer sees it as the main file's own and would warn.
if(ARCAVEL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ARCAVEL_WARNINGS -Wno-subobject-linkage)
endif()

# arcavel_library(<folder> [EXCLUDE <files...>] DEPS <targets...>): library arcavel_<folder>
# from <folder>/*.cpp, except main.cpp files (they belong to executables) and the files named
# after EXCLUDE (they belong to a library of their own).
function(arcavel_library NAME)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(file IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(arcavel_${NAME} STATIC ${srcs})
  set_property(GLOBAL APPEND PROPERTY ARCAVEL_ENGINE_LIBRARIES arcavel_${NAME})
  target_include_directories(arcavel_${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(arcavel_${NAME} PUBLIC ${A_DEPS})
  target_compile_options(arcavel_${NAME} PRIVATE ${ARCAVEL_WARNINGS})
  # One precompiled header for every engine library, built with the lowest one: a header per
  # library costs 130 MB each under the sanitizers, and a CI machine's disk may be small.
  if(TARGET arcavel_platform AND NOT NAME STREQUAL "platform")
    target_precompile_headers(arcavel_${NAME} REUSE_FROM arcavel_platform)
  else()
    target_precompile_headers(arcavel_${NAME} PRIVATE <QString> <QStringList> <QByteArray> <QDateTime>
                              <vector> <string> <memory> <functional>)
  endif()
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
  # -O0 as the window tests: the code under test is the libraries', built as the programs are;
  # the test programs' own code is a third of the build and compiles about 40 % faster so.
  target_compile_options(test_${NAME} PRIVATE ${ARCAVEL_WARNINGS} -O0 -g1)
  # Shared by every engine test, as the engine libraries share theirs.
  if(TARGET test_platform AND NOT NAME STREQUAL "platform")
    target_precompile_headers(test_${NAME} REUSE_FROM test_platform)
  else()
    target_precompile_headers(test_${NAME} PRIVATE <gtest/gtest.h> <QString> <QByteArray> <vector> <string>)
  endif()
  # The watch program's burst case copies 100,000 files under the sanitizers: on a loaded
  # machine it comes near ten minutes.
  set(timeout 600)
  if(NAME STREQUAL "watchdog")
    set(timeout 1200)
  endif()
  arcavel_suite_tests(test_${NAME} ${NAME} ${timeout}
                      "ARCAVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ARCAVEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# arcavel_suite_tests(<target> <label> <timeout> <environment>): the CTest entries of a GoogleTest
# program, listed when CTest starts (cmake/SuiteTests.cmake): one entry per suite, whose cases run
# in one process, and one per case named in tests/CaseEntries.cmake (slow cases, suites that
# run case by case). A process a case cost more in
# start-up than many cases take (some 1,900 of them, 0.25-0.6 s each under the sanitizers);
# each case still gets state folders and an environment of its own (tests/support/TestSupport.h).
# A failure names its case in the output, and `test_<folder> --gtest_filter=<Suite>.<Case>` runs
# one case again.
function(arcavel_suite_tests TGT LABEL TIMEOUT ENV)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(list_file "${dir}/${TGT}_suites.cmake")
  set(script "${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake")
  set(entries "${PROJECT_SOURCE_DIR}/tests/CaseEntries.cmake")
  set(include_file "${dir}/${TGT}_suites_include.cmake")
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${TGT}>]==])
  if(NOT EXISTS [==[${list_file}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${TGT}>]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${script}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${entries}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(EXE [==[$<TARGET_FILE:${TGT}>]==])
    set(WORKDIR [==[${dir}]==])
    set(LABEL [==[${LABEL}]==])
    set(TIMEOUT ${TIMEOUT})
    set(CASE_ENV [==[${ENV}]==])
    set(ENTRIES_FILE [==[${entries}]==])
    set(LIST_FILE [==[${list_file}]==])
    include([==[${script}]==])
  endif()
  include([==[${list_file}]==])
else()
  add_test(${TGT}_NOT_BUILT ${TGT}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ---- window code -------------------------------------------------------------------------
# Window code lives in controls/ (arcavel_controls) and in <folder>/ui/ (arcavel_<folder>_ui);
# every other library is an engine and never links Qt Widgets (checked at the end of the
# configure step by arcavel_check_window_links). One lean precompiled header of the widget
# headers that nearly every window uses is built once and reused by all window libraries.
set(ARCAVEL_WIDGET_HEADERS <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton> <QLineEdit>
    <QComboBox> <QBoxLayout> <QPainter> <QTimer> <QPalette> <QString>)

function(arcavel_window_library TGT DIR)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.h)
  add_library(${TGT} STATIC ${srcs})
  set_property(TARGET ${TGT} PROPERTY ARCAVEL_WINDOW_CODE ON)
  target_include_directories(${TGT} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${TGT} PUBLIC ${A_DEPS} Qt6::Widgets)
  target_compile_options(${TGT} PRIVATE ${ARCAVEL_WARNINGS})
  if(TARGET arcavel_controls AND NOT TGT STREQUAL "arcavel_controls")
    target_precompile_headers(${TGT} REUSE_FROM arcavel_controls)
  else()
    target_precompile_headers(${TGT} PRIVATE ${ARCAVEL_WIDGET_HEADERS})
  endif()
endfunction()

# arcavel_ui_library(<folder> DEPS <targets...>): the windows of a folder, arcavel_<folder>_ui
# from <folder>/ui/*.cpp.
function(arcavel_ui_library NAME)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  arcavel_window_library(arcavel_${NAME}_ui ${CMAKE_CURRENT_SOURCE_DIR}/ui DEPS arcavel_controls ${A_DEPS})
endfunction()

# Collects into OUT every target that TARGET links, directly or through other targets.
function(_arcavel_linked_targets TARGET OUT)
  set(seen ${${OUT}})
  get_target_property(type ${TARGET} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(l ${TARGET} LINK_LIBRARIES)
    if(l)
      list(APPEND links ${l})
    endif()
  endif()
  get_target_property(il ${TARGET} INTERFACE_LINK_LIBRARIES)
  if(il)
    list(APPEND links ${il})
  endif()
  foreach(dep IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(TARGET ${dep} AND NOT dep IN_LIST seen)
      list(APPEND seen ${dep})
      get_target_property(imported ${dep} IMPORTED)
      if(NOT imported)
        _arcavel_linked_targets(${dep} seen)
      endif()
    endif()
  endforeach()
  set(${OUT} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configure step when an engine library links Qt Widgets or any window library.
function(arcavel_check_window_links)
  get_property(engines GLOBAL PROPERTY ARCAVEL_ENGINE_LIBRARIES)
  foreach(lib IN LISTS engines)
    set(deps)
    _arcavel_linked_targets(${lib} deps)
    foreach(dep IN LISTS deps)
      get_target_property(window ${dep} ARCAVEL_WINDOW_CODE)
      if(dep STREQUAL "Qt6::Widgets" OR dep STREQUAL "Qt::Widgets" OR window)
        message(FATAL_ERROR "${lib} links Qt Widgets through ${dep}: engines keep windows in <folder>/ui (arcavel_ui_library)")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails the configure step when the window toolkit links the task model, the archive engine or
# any other domain library: a companion program that needs a message box links controls/ alone.
function(arcavel_check_toolkit_links)
  if(NOT TARGET arcavel_controls)
    return()
  endif()
  set(deps)
  _arcavel_linked_targets(arcavel_controls deps)
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^arcavel_(model|copyengine|net|backup|jobs|schedule|editor|app)")
      message(FATAL_ERROR "arcavel_controls links ${dep}: the toolkit stays below the domain (move the code down to base/ or up to a ui folder)")
    endif()
  endforeach()
endfunction()

# arcavel_window_tests(<name> LIBS <targets...>): like arcavel_tests, with a test entry that
# creates a QApplication on the offscreen platform. Built at
# -O0 -g1: these tests spend their time in Qt, not in our code, and compile faster so.
# SHARDS <n>: the cases run in n processes of a share each instead of one process a case (for
# hundreds of short cases, where a process's start-up would cost more than the case).
function(arcavel_window_tests NAME)
  cmake_parse_arguments(A "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}/*.h)
  add_executable(test_${NAME} ${srcs} ${CMAKE_CURRENT_SOURCE_DIR}/support/WindowTestMain.cpp)
  target_link_libraries(test_${NAME} PRIVATE ${A_LIBS} arcavel_testsupport Qt6::Test GTest::gtest GTest::gmock)
  target_compile_options(test_${NAME} PRIVATE ${ARCAVEL_WARNINGS} -O0 -g1)
  if(TARGET test_controls AND NOT NAME STREQUAL "controls")
    target_precompile_headers(test_${NAME} REUSE_FROM test_controls)
  else()
    target_precompile_headers(test_${NAME} PRIVATE <gtest/gtest.h> ${ARCAVEL_WIDGET_HEADERS})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;ARCAVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ARCAVEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(A_SHARDS)
    # GoogleTest's own sharding: each process runs every n-th case; a failure names its case in
    # the output, and `test_<name> --gtest_filter=...` runs one case again.
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${NAME}/shard-${i} COMMAND test_${NAME})
      set_tests_properties(${NAME}/shard-${i} PROPERTIES LABELS ${NAME} TIMEOUT 600
                           ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i};ARCAVEL_CASE_LIMIT=540")
    endforeach()
    return()
  endif()
  # One CTest entry per suite, as for the engine tests.
  arcavel_suite_tests(test_${NAME} ${NAME} 600 "${env}")
endfunction()

# ---- layer order -------------------------------------------------------------------------
# The layers, lowest first. Folders in one entry ("|") stand side by side and include nothing of
# each other; the window code of a folder (<folder>/ui) stands on its folder's layer, the window
# toolkit (controls/) just above base/. An include may point to its own folder or a lower layer,
# and code that is not window code includes none (a program's main.cpp may: it opens the windows).
set(ARCAVEL_LAYERS platform base controls copyengine model net backup "jobs|schedule" editor "app|portavel|watchdog")

# arcavel_check_layers(<root>): fails the configure step, naming every include that points up
# the layers, sideways, or from engine code into window code, in the folders of <root>.
function(arcavel_check_layers ROOT)
  set(rank 0)
  foreach(entry IN LISTS ARCAVEL_LAYERS)
    string(REPLACE "|" ";" folders "${entry}")
    foreach(folder IN LISTS folders)
      set(rank_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(found "")
  foreach(entry IN LISTS ARCAVEL_LAYERS)
    string(REPLACE "|" ";" folders "${entry}")
    foreach(folder IN LISTS folders)
      file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
      foreach(file IN LISTS files)
        get_filename_component(from ${file} DIRECTORY)
        set(from_window OFF)
        if(from STREQUAL "controls" OR from MATCHES "/ui$")
          set(from_window ON)
        endif()
        get_filename_component(name ${file} NAME)
        file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
          string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
          get_filename_component(to ${inc} DIRECTORY)
          string(REGEX REPLACE "/.*$" "" top "${to}")
          if(to STREQUAL "" OR NOT DEFINED rank_${top})
            continue()
          endif()
          set(why "")
          if(NOT top STREQUAL folder AND NOT rank_${top} LESS rank_${folder})
            set(why "${top}/ does not stand below ${folder}/")
          elseif(NOT from_window AND NOT name STREQUAL "main.cpp" AND (to STREQUAL "controls" OR to MATCHES "/ui$"))
            set(why "code that is not window code includes window code")
          endif()
          if(why)
            string(APPEND found "\n  ${file} includes \"${inc}\": ${why}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  if(found)
    string(REPLACE ";" " <- " order "${ARCAVEL_LAYERS}")
    message(FATAL_ERROR "Includes against the layer order (${order}):${found}")
  endif()
endfunction()

# ---- headers alone -----------------------------------------------------------------------
# arcavel_check_headers_alone(<target> DIRS <folders...> LIBS <targets...>): an object library
# with one source per header of the folders that includes it twice and nothing else, so that
# every header brings what it needs and keeps to one definition. The build fails on a header
# that compiles only after another. LIBS give the include paths and definitions.
# PCH <headers...>: external headers (Qt, the standard library) parsed once for all: our own
# headers still compile each alone, but a missing include of one of these is not seen here.
find_program(ARCAVEL_HEADERS_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
find_program(ARCAVEL_BASH bash)
if(NOT ARCAVEL_BASH)
  set(ARCAVEL_HEADERS_CLANGXX "")
endif()
function(arcavel_check_headers_alone TGT)
  cmake_parse_arguments(A "" "" "DIRS;LIBS;PCH" ${ARGN})
  set(srcs "")
  foreach(dir IN LISTS A_DIRS)
    file(GLOB hdrs CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    foreach(h IN LISTS hdrs)
      set(src ${CMAKE_CURRENT_BINARY_DIR}/headers-alone/${h}.cpp)
      file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${h}\"\n#include \"${h}\"\n" @ONLY)
      list(APPEND srcs ${src})
    endforeach()
  endforeach()
  add_library(${TGT} OBJECT ${srcs})
  # Alone means alone: no grouping with other sources, and no precompiled header of ours.
  set_target_properties(${TGT} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  if(A_PCH)
    target_precompile_headers(${TGT} PRIVATE ${A_PCH})
  else()
    set_target_properties(${TGT} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
  target_include_directories(${TGT} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${TGT} PRIVATE ${A_LIBS})
  target_compile_options(${TGT} PRIVATE ${ARCAVEL_WARNINGS} -O0 -g0)
  # Parsed by clang where it is installed, with the build's own flags: it reads a precompiled
  # header lazily and instantiates its templates once, where the other compiler redoes both for
  # every header (about twice the time in all). The question is the same for any compiler: does
  # the header bring what it uses.
  if(ARCAVEL_HEADERS_CLANGXX AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set_target_properties(${TGT} PROPERTIES CXX_COMPILER_LAUNCHER
      "${ARCAVEL_BASH};${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clang-syntax-only.sh;${ARCAVEL_HEADERS_CLANGXX}")
  endif()
  # Only the parse counts: no code is made (the objects are written by nothing and read by
  # nothing; a missing one only makes the next build parse the header again). The precompiled
  # header itself must be written, so the option goes on the headers' sources only.
  set_source_files_properties(${srcs} TARGET_DIRECTORY ${TGT} PROPERTIES COMPILE_OPTIONS -fsyntax-only)
endfunction()
