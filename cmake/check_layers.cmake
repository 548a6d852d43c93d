# The include layers: every project include of every source under ROOT, read against the
# folders its own folder may use, so that the dependencies run one way:
#
#   program folders -> the file formats they read -> curves, zonedata -> core -> platform
#
# A program folder never includes another program folder's headers except the layout of a
# file that passes between programs (its format, kept with the program that writes it); the
# sources of a format include no other header of their program. Tests may also use the test
# support of tools/. An include without a folder names a file next to the includer.
#
#   cmake -DROOT=<tree> -P check_layers.cmake
#       fails, listing every include out of its layer, and every folder with sources but no
#       layer here
#   cmake -DROOT=<tree> -DEXPECT=<text> -P check_layers.cmake
#       the other way round, for the check's own test: succeeds only when the check finds an
#       include out of its layer whose report holds <text>

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT not given")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The formats: each file's writer owns its layout.
set(formats sweepprep/sweepfiles sweep/passfiles passlink/toolpath)

set(programs sweepprep sweep slopesel contoursel passlink batch whatscan)
set(base platform core zonedata curves)

set(allowed_platform platform)
set(allowed_core core platform)
set(allowed_zonedata zonedata core platform)
set(allowed_curves curves zonedata core platform)
foreach(p ${programs})
  set(allowed_${p} ${p} ${base})
endforeach()
# Test support sits above everything it uses; it may read the formats but none of the
# programs' other headers. The timing programs share the test support of tools/ and, like
# the fuzz targets, may drive a program's library in their own process (server_bench).
set(allowed_tools tools ${base})
set(allowed_bench bench tools ${programs} ${base})
# The fuzz targets run the readers of every program, so they sit above all of them.
set(allowed_fuzz fuzz ${programs} ${base})

set(known ${base} ${programs} tools bench fuzz)
set(faults "")

# Every top-level folder with sources must have its layer.
file(GLOB tops LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
foreach(top ${tops})
  if(NOT IS_DIRECTORY ${ROOT}/${top} OR top MATCHES "^(\\.|build|cmake|scripts|sample)")
    continue()
  endif()
  # A build tree made inside the sources (cmake -B <folder>) holds no sources of ours.
  if(EXISTS ${ROOT}/${top}/CMakeCache.txt)
    continue()
  endif()
  file(GLOB_RECURSE srcs ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.h)
  if(srcs AND NOT top IN_LIST known)
    list(APPEND faults "${top}/: a folder of sources with no layer in cmake/check_layers.cmake")
  endif()
endforeach()

foreach(top ${known})
  file(GLOB_RECURSE srcs RELATIVE ${ROOT} ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.h)
  foreach(src ${srcs})
    # The format a source belongs to, if any.
    string(REGEX REPLACE "\\.(cpp|h)$" "" stem "${src}")
    set(in_format FALSE)
    if(stem IN_LIST formats)
      set(in_format TRUE)
    endif()
    set(in_tests FALSE)
    if(src MATCHES "/tests/")
      set(in_tests TRUE)
    endif()
    file(STRINGS ${ROOT}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
      if(NOT inc MATCHES "/")
        continue()  # next to the includer
      endif()
      string(REGEX REPLACE "/.*$" "" folder "${inc}")
      string(REGEX REPLACE "\\.(cpp|h)$" "" inc_stem "${inc}")
      set(ok FALSE)
      if(inc_stem IN_LIST formats)
        set(ok TRUE)  # a format may be read from anywhere above the base
        if(folder IN_LIST base)
          set(ok FALSE)
        endif()
        if(top IN_LIST base)
          set(ok FALSE)
        endif()
      elseif(in_format)
        # A format's own sources: its header, the formats and the base only.
        if(folder IN_LIST base)
          set(ok TRUE)
        endif()
      elseif(folder IN_LIST allowed_${top})
        set(ok TRUE)
      elseif(in_tests AND folder STREQUAL "tools")
        set(ok TRUE)
      endif()
      if(in_tests AND folder STREQUAL top)
        set(ok TRUE)  # a folder's tests use all of it
      endif()
      if(NOT ok)
        list(APPEND faults "${src}: includes \"${inc}\", out of the layer of ${top}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  foreach(f ${faults})
    string(FIND "${f}" "${EXPECT}" at)
    if(at GREATER_EQUAL 0)
      message(STATUS "check_layers: found as expected: ${f}")
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "check_layers: no include out of its layer reported \"${EXPECT}\" (reports: ${faults})")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "check_layers: includes out of their layers:\n  ${text}")
endif()
message(STATUS "check_layers: every include keeps to its layer")
