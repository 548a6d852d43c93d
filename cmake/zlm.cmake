# Helpers shared by the subsystem folders.
#
#   zlm_format(<name> [DEPS <targets>...])
#       the layout of a file that passes between programs, kept in the folder of the
#       program that writes it: a static library of <name>.cpp of the current folder, which
#       the reading programs link instead of the writer's library. Called before
#       zlm_library, which leaves the source out.
#   zlm_library(<name> [DEPS <targets>...])
#       a static library of every *.cpp in the current folder except main.cpp and the
#       format sources (an interface library of its dependencies when nothing is left)
#   zlm_program(<name> [DEPS <targets>...])
#       an executable from main.cpp of the current folder (target <name>_program when a
#       library target <name> exists; the file is <name> either way), with the build's
#       identification text (zlm_build_stamp)
#   zlm_tests(<name> [DEPS <targets>...])
#       one GoogleTest executable <name>_tests of every *.cpp in tests/, and one
#       executable <name>_<stem> for every tests/drivers/<stem>.cpp (scenario drivers
#       that the tests run as child processes), all in bin/tests/; with
#       ZLM_TEST_LINE_TABLES the sources of <name>_tests carry line tables only

function(zlm_format name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  add_library(${name} STATIC ${src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(DIRECTORY APPEND PROPERTY ZLM_FORMAT_SOURCES ${src})
endfunction()

function(zlm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  get_property(formats DIRECTORY PROPERTY ZLM_FORMAT_SOURCES)
  if(formats)
    list(REMOVE_ITEM srcs ${formats})
  endif()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(zlm_program name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # A program whose library bears its name: the executable's target is <name>_program, its
  # file keeps the name.
  set(target ${name})
  if(TARGET ${name})
    set(target ${name}_program)
  endif()
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} zlm_build_stamp)
endfunction()

function(zlm_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB drivers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/drivers/*.cpp)
  set(driver_targets "")
  foreach(drv ${drivers})
    get_filename_component(stem ${drv} NAME_WE)
    add_executable(${name}_${stem} ${drv})
    target_include_directories(${name}_${stem} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_${stem} PRIVATE ${ARG_DEPS})
    set_target_properties(${name}_${stem} PROPERTIES ZLM_TEST_DRIVER ON)
    list(APPEND driver_targets ${name}_${stem})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests} ${PROJECT_SOURCE_DIR}/tools/testkit/installation_env.cpp)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} testkit GTest::gtest GTest::gtest_main)
  # The source tree through the test kit, which holds the build's paths: no path of the
  # tree on the compile lines of the tests, so that a compiler cache serves every clone.
  target_compile_definitions(${name}_tests PRIVATE "ZLM_SOURCE_DIR=testkit::source_dir()")
  if(ZLM_TEST_LINE_TABLES)
    # After the build type's -g: the last debug level given holds.
    target_compile_options(${name}_tests PRIVATE -g1)
  endif()
  if(driver_targets)
    add_dependencies(${name}_tests ${driver_targets})
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZLM_BIN_DIR=${ZLM_BIN_DIR}")
endfunction()
