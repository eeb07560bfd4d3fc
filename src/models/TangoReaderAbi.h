#pragma once

// The C entry points of the Tango reader module (tango/reader), which the programs load on
// first use instead of linking Tango: its libraries cost every program that links them a
// noticeable start-up time. Only plain C types cross, so that the module and the programs share
// no C++ library state. Every function that can fail writes a NUL-terminated reason, cut to
// `error_size` bytes, into `error` and returns a non-zero value (or a null reader).

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a function below changes its meaning; the loader refuses another version.
#define HALVORIN_TANGO_READER_ABI_VERSION 1

typedef struct HalvorinTangoReader HalvorinTangoReader;

int halvorin_tango_reader_abi_version(void);
// A client of `attribute` of `device` ("tango://HOST:PORT/d/f/m#dbase=no" or "d/f/m" through
// TANGO_HOST), each of its calls bounded by `timeout_ms`. Nothing is sent yet.
HalvorinTangoReader* halvorin_tango_reader_open(const char* device, const char* attribute,
                                                int timeout_ms, char* error, size_t error_size);
// One read of the attribute as a number: a failure for a read that fails, a value of quality
// ATTR_INVALID and a type that is not a number.
int halvorin_tango_reader_read(HalvorinTangoReader* reader, double* value, char* error,
                               size_t error_size);
// The attribute's label and unit from its configuration (either may come back empty).
int halvorin_tango_reader_describe(HalvorinTangoReader* reader, char* label, size_t label_size,
                                   char* unit, size_t unit_size, char* error, size_t error_size);
void halvorin_tango_reader_close(HalvorinTangoReader* reader);

#ifdef __cplusplus
}
#endif
