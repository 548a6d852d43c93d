# cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> -P cmake/build_stamp.cmake
#
# Writes the build's identification text into OUTPUT, a source that every program links,
# so that the marker-text lister shows which checkout a program was built from:
#
#   "@(#)ZLM build <commit> <date of the commit>"             a checkout as committed
#   "@(#)ZLM build <commit> <date of the commit> modified"    with changes not committed
#   "@(#)ZLM build unknown"                                   no git checkout (or no git)
#
# Run at every build; OUTPUT is rewritten only when its text changes, so that an unchanged
# checkout compiles and links nothing again.
if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "build_stamp.cmake: SOURCE_DIR and OUTPUT are needed")
endif()

set(stamp "ZLM build unknown")
find_program(ZLM_GIT git)
if(ZLM_GIT)
  execute_process(COMMAND ${ZLM_GIT} -C ${SOURCE_DIR} log -1 --format=%h%n%cd --date=short --abbrev=12
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(head_rc EQUAL 0 AND head MATCHES "^([0-9a-f]+)\n([0-9-]+)$")
    set(stamp "ZLM build ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    # Never takes the index lock: a build beside a commit in the same checkout is fine.
    execute_process(COMMAND ${ZLM_GIT} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_rc ERROR_QUIET)
    if(NOT status_rc EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND stamp " modified")
    endif()
  endif()
endif()

set(text "// Written by cmake/build_stamp.cmake at every build: not to be edited.
// The build's identification text, kept by the compiler and the linker though nothing reads it.
[[gnu::used]] static const char zlm_build_stamp[] = \"@(#)${stamp}\";
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
