# Builds the intro's core the way the DOS build needs it: freestanding, no
# exceptions, no RTTI, no C++ library headers, and linked with no library at
# all against a stub of the platform services. Any use of the heap, of
# exceptions or of a library function fails this target.
include(${CMAKE_CURRENT_LIST_DIR}/CoreSources.cmake)
intro_core_sources(_core_sources)

add_executable(core_freestanding_check ${_core_sources} cmake/freestanding_stub.cpp)
target_include_directories(core_freestanding_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(core_freestanding_check PRIVATE
  -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-pie -fcf-protection=none)
target_link_options(core_freestanding_check PRIVATE
  -nostdlib -static -no-pie -Wl,--entry=freestandingEntry -Wl,--no-undefined)
add_dependencies(core_freestanding_check intro_music intro_builtin_show_content)
