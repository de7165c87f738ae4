# Writes the source archive (cmake -DSOURCE_DIR= -DARCHIVE= -DTOP= -DWORK_DIR=
# [-DGIT=] -P): the tracked files as they are in SOURCE_DIR, under TOP/, and
# their list as TOP/SOURCE-FILES. The archive appears whole or not at all.
set(_files)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ls-files
                  OUTPUT_VARIABLE _files RESULT_VARIABLE _result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _result EQUAL 0)
    set(_files)
  endif()
endif()
if(NOT _files AND EXISTS ${SOURCE_DIR}/SOURCE-FILES)
  file(READ ${SOURCE_DIR}/SOURCE-FILES _files)
  string(STRIP "${_files}" _files)
endif()
if(NOT _files)
  message(FATAL_ERROR "No list of the source's files: ${SOURCE_DIR} is no git checkout and has no SOURCE-FILES")
endif()
string(REPLACE "\n" ";" _files "${_files}")
list(REMOVE_ITEM _files SOURCE-FILES)

# TOP/ holds a link to each top-level folder of the source (the archive takes
# the files through it), a copy of each top-level file and the list itself.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/${TOP})
set(_tops)
set(_names)
foreach(_file IN LISTS _files)
  if(NOT EXISTS ${SOURCE_DIR}/${_file} OR IS_DIRECTORY ${SOURCE_DIR}/${_file})
    continue()  # deleted but not yet committed, or a submodule
  endif()
  string(REGEX REPLACE "/.*" "" _top_entry "${_file}")
  list(APPEND _tops ${_top_entry})
  list(APPEND _names ${_file})
endforeach()
list(REMOVE_DUPLICATES _tops)
foreach(_entry IN LISTS _tops)
  if(IS_DIRECTORY ${SOURCE_DIR}/${_entry})
    file(CREATE_LINK ${SOURCE_DIR}/${_entry} ${WORK_DIR}/${TOP}/${_entry} SYMBOLIC)
  else()
    file(COPY ${SOURCE_DIR}/${_entry} DESTINATION ${WORK_DIR}/${TOP})
  endif()
endforeach()
list(APPEND _names SOURCE-FILES)
string(REPLACE ";" "\n" _list "${_names}")
file(WRITE ${WORK_DIR}/${TOP}/SOURCE-FILES "${_list}\n")
list(TRANSFORM _names PREPEND "${TOP}/")
string(REPLACE ";" "\n" _members "${_names}")
file(WRITE ${WORK_DIR}/members "${_members}\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE}.tmp --format=gnutar "--mtime=2000-01-01 00:00:00Z"
          --files-from=${WORK_DIR}/members
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  file(REMOVE ${ARCHIVE}.tmp)
  message(FATAL_ERROR "Could not write ${ARCHIVE}")
endif()
file(RENAME ${ARCHIVE}.tmp ${ARCHIVE})
file(REMOVE_RECURSE ${WORK_DIR})
