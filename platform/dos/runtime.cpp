// The language run time of the DOS build: start-up after crt0.S, and the few
// functions g++ calls on its own. No libc, no libgcc.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/console.h"

int introMain();

// The program's own entry; the intro's (intro_main.cpp) wraps its show in
// the command line and the rest. A program without one runs introMain.
[[gnu::weak]] int dosMain() { return introMain(); }

extern "C" {

using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];

// From crt0.S with CS = DS = ES = SS, .bss zeroed, the x87 initialised and
// the machine checked. The result is the program's exit status (function 4Ch).
int dosStart() {
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    platform::dos::detectConsoleRedirection();
    return dosMain();
}

// g++ emits calls to these even when freestanding (-mstringop-strategy=libcall
// sends every block copy and fill here). addr32 makes the string instructions
// use ESI/EDI/ECX: gcc's own use 16-bit SI/DI/CX.
void* memset(void* to, int value, size_t count) {
    void* result = to;
    asm volatile("addr32 rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}

void* memcpy(void* to, const void* from, size_t count) {
    void* result = to;
    asm volatile("addr32 rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}

void* memmove(void* to, const void* from, size_t count) {
    void* result = to;
    if (reinterpret_cast<uintptr_t>(to) <= reinterpret_cast<uintptr_t>(from)) {
        asm volatile("addr32 rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    } else {
        to = static_cast<char*>(to) + count - 1;
        from = static_cast<const char*>(from) + count - 1;
        asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    }
    return result;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (; count != 0; --count, ++p, ++q) {
        if (*p != *q) return *p - *q;
    }
    return 0;
}

// Destructors of globals never run: the program leaves through function 4Ch.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() {
    for (;;) {
    }
}

}  // extern "C"

// Virtual destructors reference these; there is no heap.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
