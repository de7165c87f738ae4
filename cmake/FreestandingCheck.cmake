# Builds the intro's core the way the DOS build needs it: freestanding, no
# exceptions, no RTTI, no C++ library headers, and linked with no library at
# all against a stub of the platform services. Any use of the heap, of
# exceptions or of a library function fails this target.
set(_core_sources)
foreach(_lib intro_render3d intro_effects intro_music intro_shell intro_song)
  if(TARGET ${_lib})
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
      list(APPEND _core_sources "${_s}")
    endforeach()
  endif()
endforeach()

add_executable(core_freestanding_check ${_core_sources} cmake/freestanding_stub.cpp)
target_include_directories(core_freestanding_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(core_freestanding_check PRIVATE
  -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-pie -fcf-protection=none)
target_link_options(core_freestanding_check PRIVATE
  -nostdlib -static -no-pie -Wl,--entry=freestandingEntry -Wl,--no-undefined)
foreach(_lib intro_music intro_song)
  if(TARGET ${_lib})
    add_dependencies(core_freestanding_check ${_lib})
  endif()
endforeach()
