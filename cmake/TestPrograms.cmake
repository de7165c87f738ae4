# The programs some tests run (DOSBox, Xvfb, Chromium, ...) are not needed to
# build. Where one is missing, configuration says which tests it costs; with
# INTRO_REQUIRE_ALL_TESTS (./build.sh test, which installs them all) it stops
# instead, so that no test the README promises goes missing unnoticed.

# intro_test_programs(<found_var> FOR <tests> PACKAGES <debian packages>...
#                     [PROGRAMS <program>...] [PYTHON_MODULES <module>...])
# A program may be "name|other name". Sets <found_var> to TRUE when every
# program is on PATH and every module
# imports in /usr/bin/python3; otherwise warns or stops as above.
function(intro_test_programs found_var)
  cmake_parse_arguments(P "" "FOR" "PACKAGES;PROGRAMS;PYTHON_MODULES" ${ARGN})
  set(_missing)
  foreach(_program IN LISTS P_PROGRAMS)
    string(REPLACE "|" ";" _names "${_program}")
    list(GET _names 0 _first)
    string(MAKE_C_IDENTIFIER "INTRO_TEST_PROGRAM_${_first}" _var)
    find_program(${_var} NAMES ${_names})
    mark_as_advanced(${_var})
    if(NOT ${_var})
      list(APPEND _missing ${_first})
    endif()
  endforeach()
  foreach(_module IN LISTS P_PYTHON_MODULES)
    execute_process(COMMAND /usr/bin/python3 -c "import ${_module}"
                    RESULT_VARIABLE _imported OUTPUT_QUIET ERROR_QUIET)
    if(NOT _imported EQUAL 0)
      list(APPEND _missing "python3 module ${_module}")
    endif()
  endforeach()
  if(NOT _missing)
    set(${found_var} TRUE PARENT_SCOPE)
    return()
  endif()
  list(JOIN _missing ", " _missing)
  list(JOIN P_PACKAGES " " _packages)
  set(_what "${P_FOR}: ${_missing} not found (Debian: sudo apt-get install ${_packages})")
  if(INTRO_REQUIRE_ALL_TESTS)
    message(FATAL_ERROR "${_what}. Install the packages, or configure with "
                        "-DINTRO_REQUIRE_ALL_TESTS=OFF to skip those tests.")
  endif()
  message(WARNING "${_what}: those tests are skipped.")
  set(${found_var} FALSE PARENT_SCOPE)
endfunction()
