#pragma once

#include <QString>

#include "TangoReaderAbi.h"

// The Tango reader module (tango/reader), loaded with QLibrary on first use and never unloaded:
// Tango's ORB keeps threads and static state that must outlive every client made with it.
// Looked for, in order: the file HALVORIN_TANGO_READER names; then `LIBDIR/halvorin/` in the
// executable's folder or up to three folders above it, which finds it both in the build tree
// (where CMake puts it, `build/LIBDIR/halvorin/`) and installed (`PREFIX/LIBDIR/halvorin/` beside
// `PREFIX/bin/`).
//
// Threads: load() may be called from any thread; the first call loads, later ones return the
// same outcome. The functions may be called from any thread.
class TangoReaderModule {
public:
    using AbiVersion = int (*)();
    using Open = HalvorinTangoReader* (*)(const char*, const char*, int, char*, size_t);
    using Read = int (*)(HalvorinTangoReader*, double*, char*, size_t);
    using Describe = int (*)(HalvorinTangoReader*, char*, size_t, char*, size_t, char*, size_t);
    using Close = void (*)(HalvorinTangoReader*);

    Open open = nullptr;
    Read read = nullptr;
    Describe describe = nullptr;
    Close close = nullptr;

    static constexpr char PATH_VARIABLE[] = "HALVORIN_TANGO_READER";

    // The module, or null with `error` set: "The Tango reader could not be loaded: ...".
    [[nodiscard]] static const TangoReaderModule* load(QString* error);
};
