#pragma once

#include <string>
#include <vector>

// The monochromator's Tango device: its attributes, its commands and the device itself. The
// declarations that need Tango's types stay in the .cpp files (Tango's header carries a global
// `using namespace std`); this header only names them.
namespace Tango {
class Attr;
class Command;
class DeviceClass;
class DeviceImpl;
}  // namespace Tango

class MonochromatorLink;

// Device names as Tango passes them; `link` outlives the device.
[[nodiscard]] Tango::DeviceImpl* createMonochromatorDevice(Tango::DeviceClass* device_class,
                                                           const std::string& name,
                                                           MonochromatorLink& link);
// The attributes' descriptions (names, types, units, ranges, levels), appended to `list`.
void addMonochromatorAttributes(std::vector<Tango::Attr*>& list);
// Stop and Home (Init is Tango's own), appended to `list`.
void addMonochromatorCommands(std::vector<Tango::Command*>& list);
