// Compiled once at configure time: the WebAssembly toolchain has its C++
// library and the C library's headers.
#include <memory>
#include <vector>
int probe() { return int(std::make_unique<std::vector<int>>(3)->size()); }
