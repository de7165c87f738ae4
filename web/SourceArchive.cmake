# intro_source_archive(<archive.tar.gz> <top folder>)
# The source of the program the page runs, as the GPL asks: every file the
# repository tracks, as it is in the tree being built, under one top folder,
# with the list of its files as SOURCE-FILES. In a tree that is no git
# checkout (one unpacked from such an archive) that list names the files.
set(_intro_source_script ${CMAKE_CURRENT_LIST_DIR}/make_source_archive.cmake)

function(intro_source_archive archive top)
  find_package(Git QUIET)
  set(_depends ${_intro_source_script})
  set(_listed)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ls-files
                    OUTPUT_VARIABLE _listed RESULT_VARIABLE _git_result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --git-path index
                    OUTPUT_VARIABLE _index ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _git_result EQUAL 0)
      set(_listed)
    elseif(EXISTS "${_index}")
      # What is tracked changes with the index.
      list(APPEND _depends ${_index})
    endif()
  endif()
  if(NOT _listed AND EXISTS ${PROJECT_SOURCE_DIR}/SOURCE-FILES)
    file(READ ${PROJECT_SOURCE_DIR}/SOURCE-FILES _listed)
    list(APPEND _depends ${PROJECT_SOURCE_DIR}/SOURCE-FILES)
  endif()
  if(NOT _listed)
    message(FATAL_ERROR "The web page's source archive needs the list of the source's files: build from a git "
                        "checkout (with git installed) or from an unpacked source archive (it has SOURCE-FILES)")
  endif()
  string(REPLACE "\n" ";" _listed "${_listed}")
  foreach(_file IN LISTS _listed)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${_file} AND NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${_file})
      list(APPEND _depends ${PROJECT_SOURCE_DIR}/${_file})
    endif()
  endforeach()
  set(_git_option)
  if(GIT_FOUND)
    set(_git_option -DGIT=${GIT_EXECUTABLE})
  endif()
  add_custom_command(
    OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DARCHIVE=${archive} -DTOP=${top}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/source-archive ${_git_option} -P ${_intro_source_script}
    DEPENDS ${_depends}
    COMMENT "Web page: the source archive ${top}.tar.gz"
    VERBATIM)
endfunction()
