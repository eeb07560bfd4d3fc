// The Tango reader module: one attribute of one device, read as a number, behind the plain C
// entry points of TangoReaderAbi.h. The only code of the programs' detectors that sees Tango.
#include <tango.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "TangoReaderAbi.h"

struct HalvorinTangoReader {
    std::unique_ptr<Tango::DeviceProxy> proxy;
    std::string device;
    std::string attribute;
    int timeout_ms = 0;
};

namespace {

void copyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The first reason of a Tango failure is its cause as the server or the client library put it.
std::string reasonOf(const Tango::DevErrorList& errors) {
    if (errors.length() == 0) {
        return "the Tango call failed";
    }
    std::string reason = errors[0].desc.in();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason.empty() ? std::string(errors[0].reason.in()) : reason;
}

std::string reasonOf(const Tango::DevFailed& failure) {
    return reasonOf(failure.errors);
}

// The proxy is made on first use: a device that is not up yet at the start of a scan is not
// yet an error. Throws DevFailed.
Tango::DeviceProxy& proxyOf(HalvorinTangoReader& reader) {
    if (!reader.proxy) {
        std::string name = reader.device;  // taken by non-const reference
        auto proxy = std::make_unique<Tango::DeviceProxy>(name);
        proxy->set_timeout_millis(reader.timeout_ms);
        reader.proxy = std::move(proxy);
    }
    return *reader.proxy;
}

template <typename T>
bool extractAs(Tango::DeviceAttribute& value, double* out) {
    T number{};
    if (!(value >> number)) {
        return false;
    }
    *out = static_cast<double>(number);
    return true;
}

// The value of a scalar numeric attribute; false for anything else.
bool numberOf(Tango::DeviceAttribute& value, double* out) {
    switch (value.get_type()) {
        case Tango::DEV_DOUBLE:
            return extractAs<Tango::DevDouble>(value, out);
        case Tango::DEV_FLOAT:
            return extractAs<Tango::DevFloat>(value, out);
        case Tango::DEV_SHORT:
            return extractAs<Tango::DevShort>(value, out);
        case Tango::DEV_USHORT:
            return extractAs<Tango::DevUShort>(value, out);
        case Tango::DEV_LONG:
            return extractAs<Tango::DevLong>(value, out);
        case Tango::DEV_ULONG:
            return extractAs<Tango::DevULong>(value, out);
        case Tango::DEV_LONG64:
            return extractAs<Tango::DevLong64>(value, out);
        case Tango::DEV_ULONG64:
            return extractAs<Tango::DevULong64>(value, out);
        case Tango::DEV_UCHAR:
            return extractAs<Tango::DevUChar>(value, out);
        default:
            return false;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int halvorin_tango_reader_abi_version(void) {
    return HALVORIN_TANGO_READER_ABI_VERSION;
}

__attribute__((visibility("default"))) HalvorinTangoReader* halvorin_tango_reader_open(
    const char* device, const char* attribute, int timeout_ms, char* error, size_t error_size) {
    if (!device || !attribute || !*device || !*attribute) {
        copyText("no device or attribute was named", error, error_size);
        return nullptr;
    }
    auto reader = std::make_unique<HalvorinTangoReader>();
    reader->device = device;
    reader->attribute = attribute;
    reader->timeout_ms = std::max(1, timeout_ms);
    return reader.release();
}

__attribute__((visibility("default"))) int halvorin_tango_reader_read(HalvorinTangoReader* reader,
                                                                      double* value, char* error,
                                                                      size_t error_size) {
    if (!reader || !value) {
        copyText("no reader", error, error_size);
        return 1;
    }
    // Tango's calls expect an omniORB thread of their own on the calling thread.
    const omni_thread::ensure_self omni_self;
    try {
        Tango::DeviceAttribute read = proxyOf(*reader).read_attribute(reader->attribute);
        // A read the server could not make comes back as a value that holds the failure.
        if (read.has_failed()) {
            copyText("read failed: " + reasonOf(read.get_err_stack()), error, error_size);
            return 1;
        }
        if (read.get_quality() == Tango::ATTR_INVALID) {
            copyText("the attribute " + reader->attribute + " has invalid quality", error,
                     error_size);
            return 1;
        }
        if (read.get_dim_x() > 1 || read.get_dim_y() > 0) {
            copyText("the attribute " + reader->attribute + " is not a single value", error,
                     error_size);
            return 1;
        }
        if (!numberOf(read, value)) {
            copyText("the attribute " + reader->attribute + " is not a number", error, error_size);
            return 1;
        }
        return 0;
    } catch (const Tango::DevFailed& failure) {
        copyText("read failed: " + reasonOf(failure), error, error_size);
    } catch (const std::exception& failure) {
        copyText(std::string("read failed: ") + failure.what(), error, error_size);
    } catch (...) {
        copyText("read failed", error, error_size);
    }
    return 1;
}

__attribute__((visibility("default"))) int halvorin_tango_reader_describe(
    HalvorinTangoReader* reader, char* label, size_t label_size, char* unit, size_t unit_size,
    char* error, size_t error_size) {
    if (!reader) {
        copyText("no reader", error, error_size);
        return 1;
    }
    const omni_thread::ensure_self omni_self;
    try {
        const Tango::AttributeInfoEx info =
            proxyOf(*reader).get_attribute_config(reader->attribute);
        // Tango fills what was never configured with words of its own.
        const std::string unset_unit = info.unit == "No unit" ? std::string() : info.unit;
        copyText(info.label, label, label_size);
        copyText(unset_unit, unit, unit_size);
        return 0;
    } catch (const Tango::DevFailed& failure) {
        copyText("configuration read failed: " + reasonOf(failure), error, error_size);
    } catch (...) {
        copyText("configuration read failed", error, error_size);
    }
    return 1;
}

__attribute__((visibility("default"))) void halvorin_tango_reader_close(
    HalvorinTangoReader* reader) {
    if (!reader) {
        return;
    }
    const omni_thread::ensure_self omni_self;
    try {
        delete reader;
    } catch (...) {
        // A proxy that cannot say goodbye to its device is gone all the same.
    }
}

}  // extern "C"
