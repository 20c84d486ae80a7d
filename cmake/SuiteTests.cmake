# Read by CTest before the tests run (through the include file that arcavel_suite_tests writes):
# lists the cases of one GoogleTest program and writes its CTest entries into LIST_FILE, one
# entry per suite (<label>/<Suite>, the suite's cases in one process, each case with state
# folders of its own, tests/support/TestSupport.h) and one per case named in ENTRIES_FILE
# (<label>/<Suite>.<Case>: a slow case, or a case of a suite that runs case by case).
#
# Input: EXE, WORKDIR, LABEL, TIMEOUT (a case's), CASE_ENV (the entries' environment),
# ENTRIES_FILE, LIST_FILE.
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${code}):\n${listed}\n${errors}")
endif()

set(arcavel_slow_cases "")
set(arcavel_case_by_case_suites "")
include("${ENTRIES_FILE}")
# The names of a "<label> <name> ..." list that stand under this program's label.
function(names_of_this_label pairs out)
  set(names "")
  while(pairs)
    list(POP_FRONT pairs label name)
    if(label STREQUAL LABEL)
      list(APPEND names "${name}")
    endif()
  endwhile()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
names_of_this_label("${arcavel_slow_cases}" slow)
names_of_this_label("${arcavel_case_by_case_suites}" by_case)

# A suite line is "Suite." (a typed suite adds "  # TypeParam = ..."), a case line "  Case"
# (a parameterised one adds "  # GetParam() = ..."): the comments go first, as they may hold
# anything, list separators too.
string(REPLACE ";" "" listed "${listed}")
string(REGEX REPLACE "  #[^\n]*" "" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
    set(alone_${suite} "")
    set(own_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    list(FIND slow "${suite}.${CMAKE_MATCH_1}" at)
    list(FIND by_case "${suite}" each)
    if(at GREATER -1)
      list(APPEND alone_${suite} "${suite}.${CMAKE_MATCH_1}")
    elseif(each GREATER -1)
      list(APPEND own_${suite} "${suite}.${CMAKE_MATCH_1}")
    else()
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
  endif()
endforeach()

# A case's own limit (TIMEOUT) is kept by the test main's watchdog (ARCAVEL_CASE_LIMIT,
# tests/support/TestSupport.cpp): a case that hangs fails there, and the rest of its suite still
# runs. The entry's limit stays a minute above its cases' limits together, a last resort.
list(APPEND CASE_ENV "ARCAVEL_CASE_LIMIT=${TIMEOUT}")
math(EXPR entry_limit "${TIMEOUT} + 60")
# Every entry's properties but its time limit. A case that skips itself by its condition shows as
# skipped only when the whole process skipped (the test main says so in its own words), never
# when another case of the suite failed.
set(props "WORKING_DIRECTORY [==[${WORKDIR}]==] SKIP_REGULAR_EXPRESSION [==[Every case of this run skipped itself]==] ENVIRONMENT [==[${CASE_ENV}]==]")
# A suite's limit grows with its cases, up to half an hour: a hang still ends the suite well
# within CI's limit.
set(cap 1800)
if(TIMEOUT GREATER cap)
  set(cap ${TIMEOUT})
endif()

set(out "")
foreach(suite IN LISTS suites)
  set(filter "${suite}.*")
  set(separator "-")
  foreach(name IN LISTS alone_${suite})
    string(APPEND out "add_test([=[${LABEL}/${name}]=] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
                      "set_tests_properties([=[${LABEL}/${name}]=] PROPERTIES ${props} LABELS [==[${LABEL};slow]==] TIMEOUT ${entry_limit})\n")
    string(APPEND filter "${separator}${name}")
    set(separator ":")
  endforeach()
  foreach(name IN LISTS own_${suite})
    string(APPEND out "add_test([=[${LABEL}/${name}]=] [==[${EXE}]==] [==[--gtest_filter=${name}]==])\n"
                      "set_tests_properties([=[${LABEL}/${name}]=] PROPERTIES ${props} LABELS ${LABEL} TIMEOUT ${entry_limit})\n")
  endforeach()
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR limit "${TIMEOUT} * ${cases_${suite}}")
  if(limit GREATER cap)
    set(limit ${cap})
  endif()
  math(EXPR limit "${limit} + 60")
  string(APPEND out "add_test([=[${LABEL}/${suite}]=] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
                    "set_tests_properties([=[${LABEL}/${suite}]=] PROPERTIES ${props} LABELS ${LABEL} TIMEOUT ${limit})\n")
endforeach()
file(WRITE "${LIST_FILE}" "${out}")
