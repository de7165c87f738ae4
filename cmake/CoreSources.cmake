# Source lists of libraries, for the builds that compile the same files with
# another toolchain (the freestanding check, DOS, WebAssembly).

# intro_target_sources(<out> <target>...): the C++ sources of the targets, as
# absolute paths; generated sources are found in the binary dirs.
function(intro_target_sources out)
  set(_sources)
  foreach(_lib IN LISTS ARGN)
    if(NOT TARGET ${_lib})
      message(FATAL_ERROR "intro_target_sources: there is no target ${_lib} (renamed or not yet defined?)")
    endif()
    get_target_property(_srcs ${_lib} SOURCES)
    get_target_property(_dir ${_lib} SOURCE_DIR)
    get_target_property(_bindir ${_lib} BINARY_DIR)
    foreach(_s IN LISTS _srcs)
      if(NOT _s MATCHES "\\.(cpp|cc)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${_s}")
        if(EXISTS "${_dir}/${_s}")
          set(_s "${_dir}/${_s}")
        else()
          set(_s "${_bindir}/${_s}")
        endif()
      endif()
      list(APPEND _sources "${_s}")
    endforeach()
  endforeach()
  set(${out} ${_sources} PARENT_SCOPE)
endfunction()

# The intro's core, as gathered from the core libraries, so that the
# freestanding check and the DOS build compile exactly what the host links.
# The built-in content block is a generated source of intro_builtin_show_content.
function(intro_core_sources out)
  intro_target_sources(_sources intro_shell intro_render3d intro_canvas intro_effects intro_music intro_show_content
                       intro_builtin_show_content)
  set(${out} ${_sources} PARENT_SCOPE)
endfunction()
