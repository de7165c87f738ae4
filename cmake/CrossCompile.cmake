# The builds that compile the same sources with another toolchain than the
# host's (DOS with g++ -m16, WebAssembly with clang): custom commands, so
# that none of the host compiler settings leak in. Each build gives its
# compiler and flags, and links the objects its own way.
include(${CMAKE_CURRENT_LIST_DIR}/CoreSources.cmake)

# intro_object_for(<out_object> <out_relative> <objdir> <source>): where a
# source's object goes, named after its path in the source tree (or in the
# build tree for a generated file).
function(intro_object_for out_object out_relative objdir source)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${source})
  if(_rel MATCHES "^\\.\\.")
    file(RELATIVE_PATH _rel ${PROJECT_BINARY_DIR} ${source})
  endif()
  string(REGEX REPLACE "[/.]" "_" _name "${_rel}")
  set(${out_object} ${objdir}/${_name}.o PARENT_SCOPE)
  set(${out_relative} ${_rel} PARENT_SCOPE)
endfunction()

# intro_cross_compile(<objects_var> LABEL <build's name> COMPILER <compiler>
#                     OBJECT_DIR <dir> SOURCES <source>... FLAGS <flag>...
#                     [DEPENDS <targets or files>...])
# Compiles each source on its own with `COMPILER FLAGS -c`, into an object
# under OBJECT_DIR named by intro_object_for, with a depfile beside it (a
# changed header recompiles what includes it), and appends the objects, in
# the sources' order, to the list in <objects_var>. A build whose sources
# differ in flags calls it once for each (DOS: its core, its assembly).
function(intro_cross_compile objects_var)
  cmake_parse_arguments(_cross "" "LABEL;COMPILER;OBJECT_DIR" "SOURCES;FLAGS;DEPENDS" ${ARGN})
  # Ninja makes an output's folder, Make does not: the compiler would find no
  # place for the object and its depfile.
  file(MAKE_DIRECTORY ${_cross_OBJECT_DIR})
  set(_objects ${${objects_var}})
  foreach(_src IN LISTS _cross_SOURCES)
    intro_object_for(_obj _rel ${_cross_OBJECT_DIR} ${_src})
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${_cross_COMPILER} ${_cross_FLAGS} -c -MD -MF ${_obj}.d -o ${_obj} ${_src}
      DEPENDS ${_src} ${_cross_DEPENDS}
      DEPFILE ${_obj}.d
      COMMENT "${_cross_LABEL}: compiling ${_rel}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()
  set(${objects_var} ${_objects} PARENT_SCOPE)
endfunction()
