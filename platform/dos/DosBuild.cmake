# The DOS toolchain: g++ -m16 and GNU ld, through the cross builds' custom
# commands (cmake/CrossCompile.cmake). Included by platform/dos and tests/dos
# (each gets the variables in its own scope).
include(${PROJECT_SOURCE_DIR}/cmake/CrossCompile.cmake)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_dos_cxx_default ${CMAKE_CXX_COMPILER})
else()
  find_program(_dos_cxx_default NAMES g++)
endif()
set(INTRO_DOS_CXX ${_dos_cxx_default} CACHE FILEPATH "g++ used for the 16-bit DOS build")
find_program(INTRO_DOS_LD NAMES ld.bfd ld)
find_program(INTRO_DOS_OBJCOPY NAMES objcopy)
find_program(INTRO_DOS_OBJDUMP NAMES objdump)
find_program(INTRO_DOS_NM NAMES nm)
if(NOT INTRO_DOS_CXX OR NOT INTRO_DOS_LD OR NOT INTRO_DOS_OBJCOPY OR NOT INTRO_DOS_NM)
  message(FATAL_ERROR "The DOS build needs g++, GNU ld, objcopy and nm (Debian: g++ binutils); "
                      "or configure with -DINTRO_BUILD_DOS=OFF")
endif()

set(INTRO_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})

# 386 code with the x87; no library of any kind. -mstringop-strategy=libcall
# keeps gcc's 16-bit string instructions away (our addr32 memcpy/memset).
# min-pagesize=0: offsets below 4 KB into a far segment are real addresses
# here, not null-pointer arithmetic.
set(INTRO_DOS_CXXFLAGS
  -std=c++20 -m16 -march=i386 -Os
  -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fcf-protection=none
  -mpreferred-stack-boundary=2 -fomit-frame-pointer
  -mstringop-strategy=libcall
  --param=min-pagesize=0
  -ffunction-sections -fdata-sections
  -Wall -Wextra
  -DPLATFORM_DOS -I${PROJECT_SOURCE_DIR})
if(INTRO_WARNINGS_AS_ERRORS)
  list(APPEND INTRO_DOS_CXXFLAGS -Werror)
endif()
# The core keeps floats in float variables rounded as on the host: a value
# held in an x87 register would carry excess precision.
set(INTRO_DOS_CORE_CXXFLAGS -ffloat-store CACHE STRING "Extra flags for the core's sources in the DOS build")
set(INTRO_DOS_ASFLAGS -m16 -march=i386)

set(INTRO_DOS_BACKEND_SOURCES
  ${INTRO_DOS_DIR}/crt0.S
  ${INTRO_DOS_DIR}/runtime.cpp
  ${INTRO_DOS_DIR}/platform_dos.cpp
  ${INTRO_DOS_DIR}/console.cpp
  ${INTRO_DOS_DIR}/frame_pacing.cpp
  ${INTRO_DOS_DIR}/dos_files.cpp
  ${INTRO_DOS_DIR}/speed_counters.cpp
  ${INTRO_DOS_DIR}/fast_blur.cpp)

if(NOT INTRO_DOS_CXX_WORKS)
  execute_process(
    COMMAND ${INTRO_DOS_CXX} -m16 -march=i386 -ffreestanding -x c++ -c -o /dev/null -
    INPUT_FILE /dev/null RESULT_VARIABLE _dos_probe OUTPUT_QUIET ERROR_QUIET)
  if(NOT _dos_probe EQUAL 0)
    message(FATAL_ERROR "${INTRO_DOS_CXX} cannot compile with -m16; "
                        "use a GNU g++ for x86 or configure with -DINTRO_BUILD_DOS=OFF")
  endif()
  set(INTRO_DOS_CXX_WORKS TRUE CACHE INTERNAL "")
endif()

# intro_dos_program(<target> OUTPUT <FILE.COM>
#                   [SOURCES <own .cpp/.S>...] [CORE_SOURCES <core .cpp>...]
#                   [DEFINES <-Dx>...] [DEPENDS <targets or files>...]
#                   [STACK_SIZE <bytes>] [SYMBOLS <name>=<value>...] [NO_BACKEND])
# Compiles every source with the DOS flags (CORE_SOURCES also with the core's),
# links with the DOS back end and writes <FILE.COM>, its .elf and .map into
# the current binary directory. SYMBOLS are absolute symbols for intro.ld
# (what the program needs of the machine, its free-space reserve).
function(intro_dos_program target)
  cmake_parse_arguments(P "NO_BACKEND" "OUTPUT;STACK_SIZE"
                        "SOURCES;CORE_SOURCES;DEFINES;DEPENDS;SYMBOLS" ${ARGN})
  set(_objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  set(_objects)
  set(_all ${P_SOURCES})
  if(NOT P_NO_BACKEND)
    list(APPEND _all ${INTRO_DOS_BACKEND_SOURCES})
  endif()
  # One source at a time, in the link's order: each kind has its flags.
  foreach(_src IN LISTS _all P_CORE_SOURCES)
    if(_src IN_LIST P_CORE_SOURCES)
      set(_flags ${INTRO_DOS_CXXFLAGS} ${INTRO_DOS_CORE_CXXFLAGS} ${P_DEFINES})
    elseif(_src MATCHES "\\.S$")
      set(_flags ${INTRO_DOS_ASFLAGS} ${P_DEFINES})
    else()
      set(_flags ${INTRO_DOS_CXXFLAGS} ${P_DEFINES})
    endif()
    intro_cross_compile(_objects LABEL DOS COMPILER ${INTRO_DOS_CXX} OBJECT_DIR ${_objdir}
                        SOURCES ${_src} FLAGS ${_flags} DEPENDS ${P_DEPENDS})
  endforeach()

  set(_com ${CMAKE_CURRENT_BINARY_DIR}/${P_OUTPUT})
  get_filename_component(_stem ${P_OUTPUT} NAME_WE)
  set(_elf ${CMAKE_CURRENT_BINARY_DIR}/${_stem}.elf)
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${_stem}.map)
  set(_defsyms)
  if(P_STACK_SIZE)
    set(_defsyms --defsym=STACK_SIZE=${P_STACK_SIZE})
  endif()
  foreach(_symbol IN LISTS P_SYMBOLS)
    list(APPEND _defsyms --defsym=${_symbol})
  endforeach()
  add_custom_command(
    OUTPUT ${_com} ${_elf} ${_map}
    COMMAND ${INTRO_DOS_LD} -m elf_i386 ${_defsyms} -T ${INTRO_DOS_DIR}/intro.ld
            --gc-sections --orphan-handling=error --no-undefined -nostdlib
            -z noexecstack --no-warn-rwx-segments -Map ${_map} -o ${_elf} ${_objects}
    COMMAND ${INTRO_DOS_OBJCOPY} -O binary ${_elf} ${_com}
    COMMAND ${CMAKE_COMMAND} -DFILE=${_com} -P ${PROJECT_SOURCE_DIR}/cmake/report_size.cmake
    DEPENDS ${_objects} ${INTRO_DOS_DIR}/intro.ld ${PROJECT_SOURCE_DIR}/cmake/report_size.cmake
    COMMENT "DOS: linking ${P_OUTPUT}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_com})
  set_target_properties(${target} PROPERTIES DOS_PROGRAM ${_com} DOS_ELF ${_elf})
  foreach(_dep IN LISTS P_DEPENDS)
    if(TARGET ${_dep})
      add_dependencies(${target} ${_dep})
    endif()
  endforeach()
endfunction()
