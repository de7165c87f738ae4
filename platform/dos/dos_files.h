// DOS file functions for the speed build's report and the DOS test programs.
// The intro itself writes no files.
#pragma once

#include <stdint.h>

namespace platform::dos {

// Function 3Ch: create or truncate; the handle, or -1.
int createFile(const char* name);
// Function 40h from our own segment; the bytes written, or -1.
int writeFile(int handle, const void* data, uint16_t count);
// Function 40h from segment:offset (VGA memory, the WorkBuffer).
int writeFarFile(int handle, uint16_t segment, uint16_t offset, uint16_t count);
// Function 3Eh; false when DOS reports an error (data may be lost).
bool closeFile(int handle);
// Function 41h; false when the file did not exist or could not be removed.
bool deleteFile(const char* name);
// Function 56h.
bool renameFile(const char* from, const char* to);

// Writes `count` bytes as `name` through a temporary file that is renamed
// into place, so a failed write never leaves a half-written `name`.
bool saveFile(const char* name, const char* temporaryName, const void* data, uint16_t count);

// A small bounded text builder for reports (CR LF line ends).
class ReportText {
public:
    ReportText& text(const char* s);
    ReportText& number(int32_t value);
    ReportText& hex(uint32_t value, int digits);
    ReportText& line();
    const char* data() const { return buffer_; }
    uint16_t size() const { return size_; }

private:
    static constexpr uint16_t kCapacity = 2048;
    void put(char c);
    char buffer_[kCapacity];
    uint16_t size_ = 0;
};

}  // namespace platform::dos
