# The WebAssembly toolchain: clang's wasm32-wasi target with Debian's WASI C
# library and libc++ (packages clang, lld, wasi-libc, libc++-dev-wasm32,
# libc++abi-dev-wasm32, libclang-rt-dev-wasm32), through the cross builds'
# custom commands (cmake/CrossCompile.cmake), as the DOS build.
include(${PROJECT_SOURCE_DIR}/cmake/CrossCompile.cmake)

find_program(INTRO_WEB_CXX NAMES clang++-14 clang++ DOC "clang++ used for the WebAssembly build")
set(INTRO_WEB_SYSROOT /usr CACHE PATH "Where include/wasm32-wasi and lib/wasm32-wasi are")
if(NOT INTRO_WEB_CXX)
  message(FATAL_ERROR "The web build needs clang (Debian: clang lld wasi-libc libc++-14-dev-wasm32 "
                      "libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32), or configure with -DINTRO_BUILD_WEB=OFF")
endif()

# -msimd128 and -mbulk-memory: loops vectorize to WebAssembly SIMD and memcpy
# is one instruction; every current browser has both. Size first (-Os), but
# the hot loops want -O2 (see FAST_SOURCES), which alone vectorizes them. The
# reactor model: the page calls _initialize, then our exports; no main.
set(INTRO_WEB_CXXFLAGS
  --target=wasm32-wasi --sysroot=${INTRO_WEB_SYSROOT}
  -std=c++20 -msimd128 -mbulk-memory
  -fno-exceptions -fno-rtti -fvisibility=hidden
  -ffunction-sections -fdata-sections
  -Wall -Wextra
  # gnu::optimize("no-float-store") concerns the x87 of the DOS build only;
  # the message's long line is one string on purpose.
  -Wno-unknown-attributes -Wno-string-concatenation
  -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR})
if(INTRO_WARNINGS_AS_ERRORS)
  list(APPEND INTRO_WEB_CXXFLAGS -Werror)
endif()
# --strip-debug, not --strip-all: the driver runs wasm-opt after the link
# where binaryen is installed, and a SIMD module stripped whole breaks it.
set(INTRO_WEB_LDFLAGS
  --target=wasm32-wasi --sysroot=${INTRO_WEB_SYSROOT}
  -mexec-model=reactor -msimd128 -mbulk-memory -Os
  -Wl,--gc-sections -Wl,--strip-debug)

if(NOT INTRO_WEB_CXX_WORKS)
  execute_process(
    COMMAND ${INTRO_WEB_CXX} ${INTRO_WEB_CXXFLAGS} -x c++ -c -o /dev/null -
    INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/toolchain_probe.cpp RESULT_VARIABLE _web_probe OUTPUT_QUIET ERROR_VARIABLE _web_probe_error)
  if(NOT _web_probe EQUAL 0)
    message(FATAL_ERROR "${INTRO_WEB_CXX} cannot compile C++ for wasm32-wasi:\n${_web_probe_error}\n"
                        "Install Debian's wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 "
                        "libclang-rt-14-dev-wasm32 lld-14 (./build.sh does), or configure with -DINTRO_BUILD_WEB=OFF")
  endif()
  set(INTRO_WEB_CXX_WORKS TRUE CACHE INTERNAL "")
endif()

# intro_wasm_module(<target> OUTPUT <file.wasm> SOURCES <.cpp>... [FAST_SOURCES <.cpp>...]
#                   [DEPENDS <targets or files>...])
# Compiles every source with the web flags (FAST_SOURCES for speed, the rest
# for size) and links them into <file.wasm>.
function(intro_wasm_module target)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;FAST_SOURCES;DEPENDS" ${ARGN})
  set(_objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  get_filename_component(_output_dir ${P_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${_output_dir})
  # A fast source must be one of the sources: one outside them would be
  # dropped unseen, and its loops left at -Os.
  foreach(_src IN LISTS P_FAST_SOURCES)
    if(NOT _src IN_LIST P_SOURCES)
      message(FATAL_ERROR "intro_wasm_module(${target}): FAST_SOURCES names ${_src}, which is not in its SOURCES")
    endif()
  endforeach()
  set(_objects)
  foreach(_src IN LISTS P_SOURCES)
    set(_optimize -Os)
    if(_src IN_LIST P_FAST_SOURCES)
      set(_optimize -O2)
    endif()
    intro_cross_compile(_objects LABEL WebAssembly COMPILER ${INTRO_WEB_CXX} OBJECT_DIR ${_objdir}
                        SOURCES ${_src} FLAGS ${INTRO_WEB_CXXFLAGS} ${_optimize} DEPENDS ${P_DEPENDS})
  endforeach()
  add_custom_command(
    OUTPUT ${P_OUTPUT}
    COMMAND ${INTRO_WEB_CXX} ${INTRO_WEB_LDFLAGS} -o ${P_OUTPUT}.tmp ${_objects}
    COMMAND ${CMAKE_COMMAND} -E rename ${P_OUTPUT}.tmp ${P_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DFILE=${P_OUTPUT} -P ${PROJECT_SOURCE_DIR}/cmake/report_size.cmake
    DEPENDS ${_objects}
    COMMENT "WebAssembly: linking ${P_OUTPUT}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${P_OUTPUT})
  foreach(_dep IN LISTS P_DEPENDS)
    if(TARGET ${_dep})
      add_dependencies(${target} ${_dep})
    endif()
  endforeach()
endfunction()
