# The maker page (maker.html) beside the show page: its module (the remix
# library and the score compiler, through the same cross-compile function as
# the show's), its scripts, JSZip for the DOS download and the DOS template
# the download is made from. Included by web/CMakeLists.txt, which defines
# INTRO_WEB_DIR, the page scripts' ship step (intro_web_ship_scripts) and
# the list of the page's outputs (_page_outputs) this adds to.

# The remix library with the score compiler and the block's check: its
# portable list, all it needs beyond the C++ library.
get_target_property(_maker_sources intro_remix INTRO_PORTABLE_SOURCES)

# Today's show as a remix file, embedded for the maker to start from.
set(_default_remix_cpp ${CMAKE_CURRENT_BINARY_DIR}/maker/default_remix.cpp)
add_custom_command(
  OUTPUT ${_default_remix_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${INTRO_DEFAULT_REMIX} -DOUTPUT=${_default_remix_cpp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/maker_module/embed_text.cmake
  DEPENDS ${INTRO_DEFAULT_REMIX} intro_builtin_show_content_source ${CMAKE_CURRENT_SOURCE_DIR}/maker_module/embed_text.cmake
  COMMENT "Maker: today's show as its default remix"
  VERBATIM)

intro_wasm_module(intro_web_maker_module OUTPUT ${INTRO_WEB_DIR}/maker.wasm
  SOURCES ${_maker_sources} ${_default_remix_cpp} ${CMAKE_CURRENT_SOURCE_DIR}/maker_module/maker_module.cpp
  DEPENDS ${_default_remix_cpp})

intro_web_ship_scripts(maker.js remix_module.js remix_link.js remix_zip.js remix_cover.js)

# JSZip (Debian's node-jszip) and what it needs (node-pako ...) in one
# browser module, by esbuild; Node's streams it does without.
find_program(INTRO_ESBUILD esbuild DOC "esbuild, to bundle JSZip for the maker page")
set(INTRO_JSZIP_DIR /usr/share/nodejs/jszip CACHE PATH "Debian's node-jszip")
if(NOT INTRO_ESBUILD OR NOT EXISTS ${INTRO_JSZIP_DIR}/lib/index.js)
  message(FATAL_ERROR "The maker page needs Debian's node-jszip and esbuild (./build.sh installs them), "
                      "or configure with -DINTRO_BUILD_WEB=OFF")
endif()
get_filename_component(_node_modules ${INTRO_JSZIP_DIR} DIRECTORY)
add_custom_command(
  OUTPUT ${INTRO_WEB_DIR}/jszip.js
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${_node_modules}
          ${INTRO_ESBUILD} ${INTRO_JSZIP_DIR}/lib/index.js --bundle --platform=browser --format=esm --minify
          --legal-comments=inline --external:stream --log-level=warning --outfile=${INTRO_WEB_DIR}/jszip.js
  DEPENDS ${INTRO_JSZIP_DIR}/lib/index.js
  COMMENT "Maker: JSZip for the DOS download"
  VERBATIM)
list(APPEND _page_outputs ${INTRO_WEB_DIR}/jszip.js)

# The DOS template: the program with its built-in block at full capacity and
# the release's texts filled but for the title. From the DOS build's template
# folder where it has one, else from its release archive.
set(INTRO_WEB_DOS_PROGRAM "")
set(INTRO_WEB_DOS_FILES "")
if(INTRO_BUILD_DOS AND TARGET dos_release)
  set(_template ${INTRO_WEB_DIR}/dos-remix)
  set(INTRO_WEB_DOS_PROGRAM ${INTRO_DOS_NAME}.COM)
  if(INTRO_DOS_REMIX_TEMPLATE_FILES)
    set(_template_files ${INTRO_DOS_REMIX_TEMPLATE_FILES})
  else()
    set(_template_files ${INTRO_WEB_DOS_PROGRAM} FILE_ID.DIZ README.TXT DOSBOX.CNF COPYING)
  endif()
  list(TRANSFORM _template_files PREPEND ${_template}/ OUTPUT_VARIABLE _template_outputs)
  if(INTRO_DOS_REMIX_TEMPLATE_DIR)
    list(TRANSFORM _template_files PREPEND ${INTRO_DOS_REMIX_TEMPLATE_DIR}/ OUTPUT_VARIABLE _template_inputs)
    set(_copy_template ${CMAKE_COMMAND} -E copy ${_template_inputs} ${_template})
    set(_template_from ${_template_inputs})
  else()
    set(_copy_template ${CMAKE_COMMAND} -E chdir ${_template} ${CMAKE_COMMAND} -E tar xf ${INTRO_DOS_ZIP})
    set(_template_from ${INTRO_DOS_ZIP})
  endif()
  add_custom_command(
    OUTPUT ${_template_outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_template}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_template}
    COMMAND ${_copy_template}
    DEPENDS dos_release ${_template_from}
    COMMENT "Maker: the DOS template"
    VERBATIM)
  list(APPEND _page_outputs ${_template_outputs})
  list(JOIN _template_files " " INTRO_WEB_DOS_FILES)
endif()

add_custom_command(
  OUTPUT ${INTRO_WEB_DIR}/score-format.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/docs/score-format.md ${INTRO_WEB_DIR}/score-format.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/score-format.md
  VERBATIM)
list(APPEND _page_outputs ${INTRO_WEB_DIR}/score-format.txt)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/maker.html.in ${INTRO_WEB_DIR}/maker.html @ONLY)
