// PASS/FAIL lines for the DOS test programs; saved as a file on drive C:,
// which the harness maps to a host directory.
#pragma once

#include "platform/dos/dos_files.h"

class CheckReport {
public:
    void check(const char* what, bool passed) {
        text.text(passed ? "PASS " : "FAIL ").text(what).line();
        if (!passed) ++failures;
    }
    // Saves `name` with a closing RESULT line; the exit status for DOS.
    int finish(const char* name, const char* temporaryName) {
        text.text(failures == 0 ? "RESULT PASS" : "RESULT FAIL").line();
        if (!platform::dos::saveFile(name, temporaryName, text.data(), text.size())) return 100;
        return failures;
    }
    platform::dos::ReportText text;
    int failures = 0;
};
