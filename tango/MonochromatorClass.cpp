/*
 * Defines the Tango device class through which the server creates its monochromator devices, all
 * sharing one link. The attribute and command factories hand Tango's lists to the monochromator's
 * own adders. The device factory creates one device per name given, records it in the class's
 * device list and exports it. The link is held by reference, so it must outlive the class and its
 * devices.
 */
#include "MonochromatorClass.h"

#include <tango.h>

#include "MonochromatorDevice.h"

namespace {

class MonochromatorClass : public Tango::DeviceClass {
public:
    MonochromatorClass(std::string name, MonochromatorLink& link)
        : Tango::DeviceClass(name), link_(link) {
        // The type is set to the class name.
        set_type(name);
    }

protected:
    void attribute_factory(std::vector<Tango::Attr*>& list) override {
        addMonochromatorAttributes(list);
    }
    void command_factory() override { addMonochromatorCommands(command_list); }
    // Every device created here gets the same link.
    void device_factory(const Tango::DevVarStringArray* names) override {
        for (CORBA::ULong i = 0; i < names->length(); ++i) {
            const std::string name((*names)[i].in());
            Tango::DeviceImpl* device = createMonochromatorDevice(this, name, link_);
            device_list.push_back(device);
            // Without a database (or with a file for one) the device is exported by its name.
            if (Tango::Util::_UseDb && !Tango::Util::_FileDb) {
                export_device(device);
            } else {
                export_device(device, device->get_name().c_str());
            }
        }
    }

private:
    MonochromatorLink& link_;
};

}  // namespace

// Returns a new class named MONOCHROMATOR_CLASS_NAME that holds a reference to `link`.
Tango::DeviceClass* createMonochromatorClass(MonochromatorLink& link) {
    return new MonochromatorClass(MONOCHROMATOR_CLASS_NAME, link);
}
