# Helpers that give every library, program and test the same shape.

function(kv_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# kv_add_library(name SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [PCH ...])
# A static library whose folder is its public include directory.
function(kv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

include(GoogleTest)
find_package(GTest REQUIRED)

# kv_add_program(name SOURCES ... DEPS ...)
function(kv_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# kv_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [DATABASE] [SERIAL] [XVFB])
# A GoogleTest program; its tests are discovered one by one. DATABASE makes
# them use the private MariaDB started for the test run; SERIAL runs each of
# them alone (real-time tests whose timing other tests' load would disturb).
# XVFB: one entry runs the whole program on a virtual X display of its own
# (xvfb-run, one 1920x1080 screen) with Qt's xcb platform; where no X server
# starts Qt falls back to offscreen and the program's tests skip.
function(kv_add_test name)
  cmake_parse_arguments(ARG "DATABASE;SERIAL;XVFB" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Paths reach the tests as compile definitions: discovered tests cannot
  # carry several environment entries reliably.
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KV_BUILD_DIR="${PROJECT_BINARY_DIR}"
                                             KV_TEST_DB_DIR="${KV_TEST_DB_DIR}")
  set(props "")
  if(ARG_DATABASE)
    list(APPEND props FIXTURES_REQUIRED kv_database)
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_XVFB)
    set(env "QT_QPA_PLATFORM=xcb\\;offscreen")
    find_program(KV_XVFB_RUN xvfb-run)
    if(KV_XVFB_RUN)
      add_test(NAME ${name} COMMAND ${KV_XVFB_RUN} -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${name}>)
    else()
      # No display at all: no test window opens on the developer's own screen.
      add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
      list(APPEND env DISPLAY=)
    endif()
    set_tests_properties(${name} PROPERTIES ${props} LABELS "${labels}" ENVIRONMENT "${env}"
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    return()
  endif()
  list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # The discovery script writes list-valued properties unquoted, so several
  # labels are set by a script of our own that runs after it.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# kv_check_link_walk(target chain pattern why): fails the configure step when
# the target reaches a target whose name matches pattern through its link
# dependencies, however indirectly.
function(kv_check_link_walk target chain pattern why)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target MATCHES "${pattern}")
    message(FATAL_ERROR "${chain}: ${why}")
  endif()
  get_property(seen GLOBAL PROPERTY KV_HEADLESS_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_HEADLESS_SEEN ${target})
  get_target_property(type ${target} TYPE)
  set(deps "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND deps ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND deps ${iface})
  endif()
  foreach(dep IN LISTS deps)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(dep MATCHES "^\\$<")
      continue()
    endif()
    kv_check_link_walk(${dep} "${chain} -> ${dep}" "${pattern}" "${why}")
  endforeach()
endfunction()

# kv_check_headless(target ...): no Qt Widgets, Qt Gui or forms library.
function(kv_check_headless)
  foreach(target IN LISTS ARGN)
    set_property(GLOBAL PROPERTY KV_HEADLESS_SEEN "")
    kv_check_link_walk(${target} ${target} "^(Qt6::(Widgets|Gui|OpenGL|PrintSupport)|kv_forms)$"
                       "a headless library must not link GUI code")
  endforeach()
endfunction()

# kv_check_no_widgets(target ...): QtGui at most: no Qt Widgets, forms or
# client library (the chart library the windows and the print module share).
function(kv_check_no_widgets)
  foreach(target IN LISTS ARGN)
    set_property(GLOBAL PROPERTY KV_HEADLESS_SEEN "")
    kv_check_link_walk(${target} ${target} "^(Qt6::(Widgets|OpenGL|PrintSupport)|kv_forms|kv_client_.*)$"
                       "a chart library must not link widgets or the client's windows")
  endforeach()
endfunction()

# kv_check_no_database(target ...): no database layer and no MariaDB client
# library (the bed document, which the client links too).
function(kv_check_no_database)
  foreach(target IN LISTS ARGN)
    set_property(GLOBAL PROPERTY KV_HEADLESS_SEEN "")
    kv_check_link_walk(${target} ${target} "^(kv_platform_database|PkgConfig::MARIADB)$|mariadb|mysql"
                       "the bed document must not link a database library")
  endforeach()
endfunction()

# kv_check_links_below(target pattern why): the target reaches no library
# whose name matches pattern (the client's layers: the core never links a
# view or the shell).
function(kv_check_links_below target pattern why)
  set_property(GLOBAL PROPERTY KV_HEADLESS_SEEN "")
  kv_check_link_walk(${target} ${target} "${pattern}" "${why}")
endfunction()

# kv_check_headless_folders(dir ...): kv_check_headless on every target built
# in those source folders and their sub-folders.
# Folders named in KV_HEADLESS_EXCLUDE (the server's window module) are left out.
function(kv_collect_targets dir out)
  if(dir IN_LIST KV_HEADLESS_EXCLUDE)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kv_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kv_folder_targets(out dir ... [EXCLUDE dir ...]): every target built in
# those source folders and their sub-folders but the excluded ones.
function(kv_folder_targets out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(KV_HEADLESS_EXCLUDE ${ARG_EXCLUDE})
  set(all "")
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(EXISTS ${dir}/CMakeLists.txt)
      kv_collect_targets(${dir} targets)
      list(APPEND all ${targets})
    endif()
  endforeach()
  list(FILTER all EXCLUDE REGEX "_autogen|_pch")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kv_check_headless_folders(dir ... [EXCLUDE dir ...])
function(kv_check_headless_folders)
  kv_folder_targets(targets ${ARGN})
  kv_check_headless(${targets})
endfunction()

# kv_check_no_widgets_folders(dir ...)
function(kv_check_no_widgets_folders)
  kv_folder_targets(targets ${ARGN})
  kv_check_no_widgets(${targets})
endfunction()
