#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

// An invariant of the code under test. A violation stops the run at once: libFuzzer keeps the
// input that did it, and the replay test fails on it. The message says which check it was,
// since an abort's stack trace alone points only here.
inline void fuzzCheck(bool holds, const char* what,
                      std::source_location where = std::source_location::current()) {
    if (!holds) {
        std::fprintf(stderr, "%s:%u: invariant broken: %s\n", where.file_name(),
                     static_cast<unsigned>(where.line()), what);
        std::abort();
    }
}
