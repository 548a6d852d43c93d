# The folder check of scripts/sample-run, which empties the folder it is given: a folder of
# the user's is refused before anything is built and stays as it was; a missing or empty
# folder, and one the script made, are accepted.
#
#   cmake -DSCRIPT=<scripts/sample-run> -DWORK=<scratch folder> -P check_sample_run.cmake
#
# The refused folders are given to the run itself (it must stop before it builds) and to
# --check-dir; the accepted ones to --check-dir alone, which builds, creates and deletes
# nothing, so that the test never builds.

cmake_minimum_required(VERSION 3.25)

if(NOT SCRIPT OR NOT WORK)
  message(FATAL_ERROR "check_sample_run: SCRIPT and WORK must be given")
endif()

# The marker text, read from the script so that the two never drift apart.
file(STRINGS "${SCRIPT}" mark_line REGEX "^mark_text=\"[^\"]+\"$")
list(LENGTH mark_line n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "check_sample_run: no single mark_text line in ${SCRIPT}")
endif()
string(REGEX REPLACE "^mark_text=\"([^\"]+)\"$" "\\1" mark_text "${mark_line}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${case}: ${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# Every entry under a path (hidden ones included) with the content of every file: equal
# before and after a run when the run touched nothing.
function(snapshot path out)
  if(NOT EXISTS "${path}")
    set(${out} "(missing)" PARENT_SCOPE)
    return()
  endif()
  if(NOT IS_DIRECTORY "${path}")
    file(READ "${path}" text)
    set(${out} "(file) ${text}" PARENT_SCOPE)
    return()
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${path}" "${path}/*")
  list(SORT entries)
  set(s "")
  foreach(e ${entries})
    if(IS_DIRECTORY "${path}/${e}")
      string(APPEND s "${e}/\n")
    else()
      file(READ "${path}/${e}" text)
      string(APPEND s "${e}: ${text}\n")
    endif()
  endforeach()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# make_case(NAME ENTRY...): a folder WORK/NAME holding each ENTRY, "path=text" for a file
# and "path/" for a folder; NAME alone is an empty folder, "-" makes nothing, "=text" a
# file in place of the folder.
function(make_case name)
  set(dir "${WORK}/${name}")
  if(ARGN STREQUAL "-")
    return()
  endif()
  if(ARGN MATCHES "^=(.*)$")
    file(WRITE "${dir}" "${CMAKE_MATCH_1}")
    return()
  endif()
  file(MAKE_DIRECTORY "${dir}")
  foreach(entry ${ARGN})
    if(entry MATCHES "^(.*)/$")
      file(MAKE_DIRECTORY "${dir}/${CMAKE_MATCH_1}")
    elseif(entry MATCHES "^([^=]+)=(.*)$")
      file(WRITE "${dir}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}\n")
    else()
      message(FATAL_ERROR "check_sample_run: bad entry ${entry}")
    endif()
  endforeach()
endfunction()

# run(FOLDER ARGS...): the script on FOLDER, with its exit code, output and error output.
macro(run folder)
  execute_process(COMMAND bash "${SCRIPT}" ${ARGN} "${folder}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
endmacro()

# The folders a run must refuse, with the reason it gives: name | reason | entries (comma
# separated, as make_case takes them).
set(refused
  "foreign|is not empty and was not made by this script|notes.txt=mine,sub/,sub/data=42"
  "hidden|is not empty and was not made by this script|.profile=mine"
  "other_marker|is not empty and was not made by this script|.sample-run=my own notes,zone/"
  "marker_folder|is not empty and was not made by this script|.sample-run/,zone/"
  "earlier_and_more|is not empty and was not made by this script|environment=ZLMHOME=/x/zlmhome,zone/,thesis.tex=mine"
  "earlier|is not empty and was not made by this script|environment=ZLMHOME=/x/sample/zlmhome,zone/,zlmhome/,passlink/,passlink/environment=x"
  "file|exists and is not a folder|=a file of the user's")
foreach(row ${refused})
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name reason entries)
  string(REPLACE "," ";" entries "${entries}")
  make_case(${name} ${entries})
  foreach(mode "" --check-dir)
    string(STRIP "${name} ${mode}" case)
    snapshot("${WORK}/${name}" before)
    run("${WORK}/${name}" ${mode})
    snapshot("${WORK}/${name}" after)
    if(rc EQUAL 0)
      fail("accepted (exit code 0), should be refused")
    endif()
    if(NOT err MATCHES "^sample-run: [^\n]*${name} ${reason}")
      fail("no refusal \"${reason}\" on standard error: ${err}")
    endif()
    if(NOT out STREQUAL "")
      fail("printed before it stopped (a build begun?): ${out}")
    endif()
    if(NOT before STREQUAL after)
      fail("the folder changed:\nbefore:\n${before}\nafter:\n${after}")
    endif()
  endforeach()
endforeach()

# The folders a run may use, checked only (--check-dir): name | entries.
set(accepted
  "missing|-"
  "empty|"
  "marked|.sample-run=${mark_text},zone/,zone/outil1.usi=passes,environment=ZLMHOME=/x/zlmhome")
foreach(row ${accepted})
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name)
  string(REPLACE "," ";" entries "${fields}")
  make_case(${name} ${entries})
  set(case "${name}")
  snapshot("${WORK}/${name}" before)
  run("${WORK}/${name}" --check-dir)
  snapshot("${WORK}/${name}" after)
  if(NOT rc EQUAL 0)
    fail("refused (exit code ${rc}): ${err}")
  endif()
  if(NOT err STREQUAL "" OR NOT out MATCHES "^sample-run: [^\n]*${name} can be used\n$")
    fail("unexpected output: ${out}${err}")
  endif()
  if(NOT before STREQUAL after)
    fail("--check-dir changed the folder:\nbefore:\n${before}\nafter:\n${after}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "check_sample_run: ${failures} failure(s)")
endif()
