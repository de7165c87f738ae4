# Prints the size of a freshly linked program (cmake -DFILE=... -P).
file(SIZE ${FILE} _bytes)
get_filename_component(_name ${FILE} NAME)
math(EXPR _kib "(${_bytes} + 1023) / 1024")
message(STATUS "${_name}: ${_bytes} bytes (${_kib} KB)")
