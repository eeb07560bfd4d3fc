#pragma once

// The Tango class of the monochromator device ("HalvorinMonochromator"): what Tango asks of a
// class (its attributes, commands and devices) before the server runs.
namespace Tango {
class DeviceClass;
}

class MonochromatorLink;

inline constexpr char MONOCHROMATOR_CLASS_NAME[] = "HalvorinMonochromator";

// Tango owns the class it is given and deletes it when the server ends; `link` outlives it.
[[nodiscard]] Tango::DeviceClass* createMonochromatorClass(MonochromatorLink& link);
