# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -P embed_text.cmake
# Writes FILE's bytes as the C++ string kDefaultRemix, every byte a \x
# escape, so no byte of the text can end the string or add to the source.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _bytes "${_digits} / 2")
set(_lines "")
# 32 bytes a line, each line a string of its own (the compiler joins them).
foreach(_at RANGE 0 ${_digits} 64)
  string(SUBSTRING "${_hex}" ${_at} 64 _chunk)
  if(_chunk STREQUAL "")
    break()
  endif()
  string(REGEX REPLACE "(..)" "\\\\x\\1" _chunk "${_chunk}")
  string(APPEND _lines "\n  \"${_chunk}\"")
endforeach()
if(_lines STREQUAL "")
  set(_lines " \"\"")
endif()
get_filename_component(_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${_name} by web/maker_module/embed_text.cmake.\n"
  "#include \"web/maker_module/default_remix.h\"\n\n"
  "const char kDefaultRemix[] =${_lines};\n"
  "const size_t kDefaultRemixBytes = ${_bytes};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
