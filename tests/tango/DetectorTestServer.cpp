// A Tango device server of one small detector for the scan detector's tests, run as a child
// process without a database. Its attributes:
//   Signal     (double, label "Photocurrent", unit "nA") 1000 + the number of reads of it so
//              far, the first read giving 1001; once FailAfter reads have been given, each
//              further read fails with "Detector saturated"
//   FailAfter  (long, writable) see Signal; -1, the default, never fails
//   Reads      (long) how many times Signal was read
//   Invalid    (double) a value of quality ATTR_INVALID
//   Name       (string) not a number
#include <tango.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr char kClassName[] = "HalvorinTestDetector";

enum class Which { Signal, FailAfter, Reads, Invalid, Name };

class DetectorDevice : public Tango::Device_5Impl {
public:
    DetectorDevice(Tango::DeviceClass* device_class, std::string name)
        : Tango::Device_5Impl(device_class, name) {
        init_device();
    }
    void init_device() override { set_state(Tango::ON); }

    void readValue(Which which, Tango::Attribute& attribute) {
        switch (which) {
            case Which::Signal:
                // The check comes before the count, so with FailAfter 3 the first three reads give
                // 1001, 1002 and 1003, the fourth and every later one throws, and Reads stays at
                // 3; FailAfter 0 fails on the very first read.
                if (fail_after_ >= 0 && reads_ >= fail_after_) {
                    Tango::Except::throw_exception("Saturated", "Detector saturated",
                                                   "DetectorDevice::readValue");
                }
                ++reads_;
                // Kept in a member rather than a local, so the pointer handed to set_value still
                // points at live storage after this method returns.
                signal_ = 1000.0 + static_cast<double>(reads_);
                attribute.set_value(&signal_);
                break;
            case Which::FailAfter:
                attribute.set_value(&fail_after_);
                break;
            case Which::Reads:
                attribute.set_value(&reads_);
                break;
            case Which::Invalid:
                invalid_ = 7.0;
                // Always 7.0, stamped with the current time and marked ATTR_INVALID, for tests of
                // how an invalid quality is handled.
                attribute.set_value_date_quality(&invalid_, time(nullptr), Tango::ATTR_INVALID);
                break;
            case Which::Name:
                attribute.set_value(&name_);
                break;
        }
    }
    // Only FailAfter is declared READ_WRITE; a write reaching here for any other attribute is
    // ignored.
    void writeValue(Which which, Tango::WAttribute& attribute) {
        if (which == Which::FailAfter) {
            attribute.get_write_value(fail_after_);
        }
    }

private:
    Tango::DevLong reads_ = 0;
    Tango::DevLong fail_after_ = -1;
    Tango::DevDouble signal_ = 0.0;
    Tango::DevDouble invalid_ = 0.0;
    // DevString is a plain char pointer, hence the cast; the text is only read, never changed.
    Tango::DevString name_ = const_cast<char*>("detector");
};

// One attribute class serves all five attributes, routing each read and write to the device by
// which_.
class ValueAttr : public Tango::Attr {
public:
    ValueAttr(const char* name, long type, Tango::AttrWriteType write, Which which)
        : Tango::Attr(name, type, write), which_(which) {}
    // The cast holds because device_factory only ever creates DetectorDevice objects for this
    // class.
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override {
        static_cast<DetectorDevice*>(device)->readValue(which_, attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override {
        static_cast<DetectorDevice*>(device)->writeValue(which_, attribute);
    }
    // Every attribute may be read or written in any device state.
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Which which_;
};

class DetectorClass : public Tango::DeviceClass {
public:
    explicit DetectorClass(std::string name) : Tango::DeviceClass(name) { set_type(name); }

protected:
    // Only Signal gets a label and unit; the other four keep Tango's default properties.
    void attribute_factory(std::vector<Tango::Attr*>& list) override {
        auto* signal = new ValueAttr("Signal", Tango::DEV_DOUBLE, Tango::READ, Which::Signal);
        Tango::UserDefaultAttrProp properties;
        properties.set_label("Photocurrent");
        properties.set_unit("nA");
        signal->set_default_properties(properties);
        list.push_back(signal);
        list.push_back(
            new ValueAttr("FailAfter", Tango::DEV_LONG, Tango::READ_WRITE, Which::FailAfter));
        list.push_back(new ValueAttr("Reads", Tango::DEV_LONG, Tango::READ, Which::Reads));
        list.push_back(new ValueAttr("Invalid", Tango::DEV_DOUBLE, Tango::READ, Which::Invalid));
        list.push_back(new ValueAttr("Name", Tango::DEV_STRING, Tango::READ, Which::Name));
    }
    void command_factory() override {}
    // One device is made per name Tango passes in, each with its own counters, then exported so
    // clients can reach it.
    void device_factory(const Tango::DevVarStringArray* names) override {
        for (CORBA::ULong i = 0; i < names->length(); ++i) {
            auto* device = new DetectorDevice(this, std::string((*names)[i].in()));
            device_list.push_back(device);
            export_device(device, device->get_name().c_str());
        }
    }
};

}  // namespace

// Tango calls this to learn the server's classes; it registers the single detector class under
// kClassName.
void Tango::DServer::class_factory() {
    add_class(new DetectorClass(kClassName));
}

int main(int argc, char* argv[]) {
    try {
        Tango::Util* util = Tango::Util::init(argc, argv);
        // The false asks for no window.
        util->server_init(false);
        // Printed only once initialisation has succeeded, so a process reading this output can
        // wait for the line before it connects.
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const CORBA::Exception& failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
