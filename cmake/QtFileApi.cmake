# Qt's file API (QDir, QFileInfo, QFile, QSaveFile, QStorageInfo ...) loses names that are not
# UTF-8 and resolves a path again on every call. The user's data (sources, destinations,
# backups, restore targets, task folders walked) goes through platform/ like every other
# file-system call; the program's own files (settings, resources, icons, catalogues, help, its
# own state, Qt resources ":/") may use Qt's API where the allow-list says so, file by file,
# with the reason and the number of mentions allowed. The check at configure time refuses a
# mention in a file outside platform/ that the list does not allow, and more mentions than
# the list allows.

# The allow-list's entry of one file: its path from the source root, the mentions allowed and
# the reason.
function(arcavel_qt_file_api_allow FILE COUNT REASON)
  if(REASON STREQUAL "")
    message(FATAL_ERROR "Qt file API allow-list: ${FILE} needs a reason")
  endif()
  set_property(GLOBAL APPEND PROPERTY ARCAVEL_QT_FILE_API_FILES "${FILE}")
  set_property(GLOBAL PROPERTY "ARCAVEL_QT_FILE_API_COUNT:${FILE}" "${COUNT}")
endfunction()

set(_ARCAVEL_QT_FILE_API_DIR ${CMAKE_CURRENT_LIST_DIR})

# Qt's names that reach the file system. Pure text functions of QDir (cleanPath, separators,
# isAbsolutePath...) and the home or temporary folder's name touch no file and are not counted.
set(_ARCAVEL_QT_FILE_TYPES "QDir|QFileInfo|QFileInfoList|QFile|QDirIterator|QSaveFile|QStorageInfo|QTemporaryFile|QTemporaryDir|QLockFile|QFileSystemWatcher|QFileSystemModel|QFileDevice")
set(_ARCAVEL_QT_FILE_RE "(^|[^A-Za-z0-9_])(${_ARCAVEL_QT_FILE_TYPES})([^A-Za-z0-9_]|$)")
set(_ARCAVEL_QT_TEXT_ONLY_RE "QDir::(cleanPath|toNativeSeparators|fromNativeSeparators|separator|listSeparator|isAbsolutePath|isRelativePath|homePath|tempPath)")

# The mentions of Qt's file API in one source file (include lines and whole-line comments left out).
function(_arcavel_qt_file_mentions FILE OUT)
  file(STRINGS ${FILE} lines REGEX "(${_ARCAVEL_QT_FILE_TYPES})")
  set(n 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|//)")
      continue()
    endif()
    string(REGEX REPLACE "${_ARCAVEL_QT_TEXT_ONLY_RE}" "" line "${line}")
    # Each name once per match; the characters around it belong to no other match.
    string(REGEX REPLACE "([A-Za-z0-9_]+)" " \\1 " spaced "${line}")
    string(REGEX MATCHALL " (${_ARCAVEL_QT_FILE_TYPES}) " found "${spaced}")
    list(LENGTH found k)
    math(EXPR n "${n} + ${k}")
  endforeach()
  set(${OUT} ${n} PARENT_SCOPE)
endfunction()

# Fails the configure step for every file of ROOT's program folders (not platform/, tests/,
# bench/) that mentions Qt's file API more often than the allow-list ALLOWLIST lets it.
function(arcavel_check_qt_file_api ROOT)
  set(allowlist ${_ARCAVEL_QT_FILE_API_DIR}/QtFileApiAllowList.cmake)
  if(ARGC GREATER 1)
    set(allowlist ${ARGV1})
  endif()
  include(${allowlist})
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
  set(files)
  foreach(top IN LISTS tops)
    if(top MATCHES "^(platform|tests|bench|packaging|build.*)$" OR NOT EXISTS ${ROOT}/${top}/CMakeLists.txt)
      continue()
    endif()
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.h)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(refused "")
  foreach(f IN LISTS files)
    _arcavel_qt_file_mentions(${ROOT}/${f} n)
    if(n EQUAL 0)
      continue()
    endif()
    get_property(allowed GLOBAL PROPERTY "ARCAVEL_QT_FILE_API_COUNT:${f}")
    if("${allowed}" STREQUAL "")
      string(APPEND refused "\n  ${f}: ${n} mention(s) of Qt's file API, none allowed")
    elseif(n GREATER allowed)
      string(APPEND refused "\n  ${f}: ${n} mention(s) of Qt's file API, ${allowed} allowed")
    endif()
  endforeach()
  if(refused)
    message(FATAL_ERROR "Qt's file API outside platform/:${refused}\n"
            "The user's files go through platform/ (FileName.h, PathQueries.h, DirectorySearch.h, RootedTree.h, sys:: calls); "
            "the program's own files may use Qt's API when listed with the reason in ${allowlist}.")
  endif()
endfunction()
