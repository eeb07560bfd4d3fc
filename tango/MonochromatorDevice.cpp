/*
 * Implements the Tango device for the monochromator on top of a MonochromatorLink. Tango's
 * attribute and command objects (ForwardedAttr, EquationAttr, StopCommand, HomeCommand) pass each
 * read, write and command to one MonochromatorDevice. The device reads the link's current
 * DeviceView, or forwards the write to the link and turns a refused LinkOutcome into a DevFailed.
 * Change events for State, Wavelength, Position and Output are pushed by code: a ChangeRelay hands
 * each view to pushChanges on its own thread, and pushChangesOnce compares it with the last view
 * pushed in full, under the device's monitor. The functions at the end give the class its devices,
 * its attribute descriptions and its two commands.
 */
#include "MonochromatorDevice.h"

// GCC sees Tango's AutoTangoMonitor, inlined, test a member that its constructor always sets.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <tango.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <thread>

#include "ChangeRelay.h"
#include "Defaults.h"
#include "MonochromatorLink.h"

namespace {

// Photon energy (eV) and wavenumber (1/cm) of a wavelength in nm.
constexpr double PLANCK_TIMES_LIGHT_SPEED_EV_NM = 1239.841984;
constexpr double NANOMETRES_PER_CENTIMETRE = 1e7;

// Each attempt may wait for the device's monitor as long as Tango lets it (3.2 s): a few
// attempts outlast a loaded moment, yet a device being deleted is not held up for long.
constexpr int PUSH_ATTEMPTS = 4;
// Between attempts only: attempts 1 to 3 are each followed by this pause, so a view that never
// goes out costs three pauses (150 ms) on top of the monitor waits.
constexpr std::chrono::milliseconds PUSH_RETRY_PAUSE{50};

// Which attribute a ForwardedAttr or EquationAttr stands for; readAttribute and writeAttribute
// switch on it. Energy, Wavenumber, SerialNumber, Product and Firmware have no write case and end
// in the read-only DevFailed.
enum class AttrId {
    Wavelength,
    Position,
    Output,
    UserCalibration,
    Energy,
    Wavenumber,
    SerialNumber,
    Product,
    Firmware,
    Equation,
    ZeroOrderSteps,
};

// Maps the link's four conditions one to one; the UNKNOWN after the switch is reached only by a
// value outside those enumerators.
Tango::DevState tangoState(DeviceCondition condition) {
    switch (condition) {
        case DeviceCondition::Init:
            return Tango::INIT;
        case DeviceCondition::On:
            return Tango::ON;
        case DeviceCondition::Moving:
            return Tango::MOVING;
        case DeviceCondition::Fault:
            return Tango::FAULT;
    }
    return Tango::UNKNOWN;
}

// Refused and None share the generic reason; throwIfRefused never passes None, because an accepted
// outcome converts to true.
const char* reasonOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::NotReady:
            return "HALVORIN_NotConnected";
        case Refusal::Moving:
            return "HALVORIN_Moving";
        case Refusal::Fault:
            return "HALVORIN_Fault";
        case Refusal::OutOfRange:
            return "HALVORIN_OutOfRange";
        case Refusal::Refused:
        case Refusal::None:
            break;
    }
    return "HALVORIN_Refused";
}

// A refused request becomes the DevFailed its client sees; nothing was sent.
void throwIfRefused(const LinkOutcome& outcome, const char* origin) {
    if (!outcome) {
        Tango::Except::throw_exception(reasonOf(outcome.refusal), outcome.reason.toStdString(),
                                       origin);
    }
}

// An empty optional is out of range. So is 0, the zeroth order, which lies outside MIN_WAVELENGTH
// to MAX_WAVELENGTH. There, Energy and Wavenumber would divide by zero and read as invalid
// instead.
bool inSpectralRange(const std::optional<double>& wavelength) {
    return wavelength && *wavelength >= Defaults::MIN_WAVELENGTH &&
           *wavelength <= Defaults::MAX_WAVELENGTH;
}

// One object per Tango device name; it holds the link by reference and owns the relay that pushes
// its change events.
class MonochromatorDevice : public Tango::Device_5Impl {
public:
    // Tango's Init command runs delete_device and init_device again, which restarts the link's
    // search with freshly read properties; the relay is made only once, here.
    MonochromatorDevice(Tango::DeviceClass* device_class, std::string name, MonochromatorLink& link)
        : Tango::Device_5Impl(device_class, name), link_(link) {
        init_device();
        // After init_device: the first view pushed finds the events declared.
        relay_ = std::make_unique<ChangeRelay>(
            link_, [this](const DeviceView& view) { pushChanges(view); });
    }
    // The relay, whose callback captures this, is destroyed before anything else of the device.
    ~MonochromatorDevice() override {
        relay_.reset();
        delete_device();
    }

    // INIT is only the starting value: dev_state and each pushed view replace it with the link's
    // condition.
    void init_device() override {
        set_state(Tango::INIT);
        set_status("Looking for the monochromator.");
        // Pushed from code on every change; no thresholds to configure.
        for (const char* name : {"State", "Wavelength", "Position", "Output"}) {
            set_change_event(name, true, false);
        }
        // Returns at once: the link runs the search on its pool, and its view stays Init until an
        // instrument is chosen.
        link_.connectInstrument(readCriteria());
    }
    // Nothing to release: the link is not owned, and the relay goes in the destructor.
    void delete_device() override {}

    // Recomputed from the link on every call rather than taken from the last set_state, so a
    // client polling State sees the link's condition even between pushed events.
    Tango::DevState dev_state() override {
        const DeviceView view = link_.view();
        set_state(tangoState(view.condition));
        return get_state();
    }
    // The text is kept in status_text_ because the returned pointer must stay valid after this
    // call returns.
    Tango::ConstDevString dev_status() override {
        const DeviceView view = link_.view();
        set_state(tangoState(view.condition));
        status_text_ = view.status.toStdString();
        set_status(status_text_);
        return status_text_.c_str();
    }

    void readAttribute(AttrId id, Tango::Attribute& attribute);
    void writeAttribute(AttrId id, Tango::WAttribute& attribute);
    // Stop has no refusal to report: the link's stop is always accepted, even while MOVING.
    void stop() { link_.stop(); }
    // A refused homing (not ON, or refused by the service) reaches the client as DevFailed with
    // the link's reason and "Home" as origin.
    void home() { throwIfRefused(link_.home(), "Home"); }

private:
    ChoiceCriteria readCriteria();
    // Each view in turn, retried a few times when it cannot go out.
    void pushChanges(const DeviceView& view);
    void pushChangesOnce(const DeviceView& view);  // throws DevFailed

    MonochromatorLink& link_;
    std::unique_ptr<ChangeRelay> relay_;
    std::string status_text_;

    // What a read hands to Tango, which copies it after read returns; guarded by the device's
    // monitor, as every read is.
    Tango::DevDouble double_value_ = 0.0;
    Tango::DevLong64 long_value_ = 0;
    Tango::DevBoolean bool_value_ = false;
    std::string text_;
    Tango::DevString text_value_ = nullptr;
    Tango::DevDouble equation_[4] = {};

    // What the relay's thread pushed last; touched only on that thread.
    std::optional<DeviceView> pushed_;
};

// Reads the SerialNumber and Port device properties into the criteria. A property that is absent,
// or that does not extract as a string, leaves its field unset.
ChoiceCriteria MonochromatorDevice::readCriteria() {
    ChoiceCriteria criteria;
    // With neither a database nor a file database there are no properties to read, and the empty
    // criteria are returned.
    if (!Tango::Util::_UseDb && !Tango::Util::_FileDb) {
        return criteria;
    }
    try {
        Tango::DbData properties;
        properties.push_back(Tango::DbDatum("SerialNumber"));
        properties.push_back(Tango::DbDatum("Port"));
        get_db_device()->get_property(properties);
        std::string value;
        // Indices follow the order of the push_back calls above: 0 is SerialNumber, 1 is Port.
        if (!properties[0].is_empty() && (properties[0] >> value)) {
            criteria.serial_number = QString::fromStdString(value).trimmed();
        }
        // Port's extraction starts from an empty string, not the serial number read just before.
        value.clear();
        if (!properties[1].is_empty() && (properties[1] >> value)) {
            criteria.port = QString::fromStdString(value).trimmed();
        }
    } catch (const Tango::DevFailed& failure) {
        // Without its properties the device still finds a single instrument.
        Tango::Except::print_exception(failure);
    }
    return criteria;
}

// Takes one snapshot from the link, then fills the member buffer for the asked attribute and hands
// Tango its address. A missing value marks the attribute ATTR_INVALID and sets no value.
void MonochromatorDevice::readAttribute(AttrId id, Tango::Attribute& attribute) {
    const InstrumentSnapshot snapshot = link_.view().snapshot;
    // valid lets a derived value that exists still be marked invalid, as Energy and Wavenumber do
    // outside the spectral range.
    const auto setDouble = [&](const std::optional<double>& value, bool valid = true) {
        if (!value || !valid) {
            attribute.set_quality(Tango::ATTR_INVALID);
            return;
        }
        double_value_ = *value;
        attribute.set_value(&double_value_);
    };
    const auto setLong = [&](const std::optional<long long>& value) {
        if (!value) {
            attribute.set_quality(Tango::ATTR_INVALID);
            return;
        }
        long_value_ = *value;
        attribute.set_value(&long_value_);
    };
    const auto setBool = [&](const std::optional<bool>& value) {
        if (!value) {
            attribute.set_quality(Tango::ATTR_INVALID);
            return;
        }
        bool_value_ = *value;
        attribute.set_value(&bool_value_);
    };
    // text_value_ points into text_, so both must stay untouched until Tango has copied the value
    // after this read.
    const auto setText = [&](const QString& value) {
        text_ = value.toStdString();
        text_value_ = text_.data();
        attribute.set_value(&text_value_);
    };
    const std::optional<double> wavelength = snapshot.wavelength;
    switch (id) {
        case AttrId::Wavelength:
            setDouble(wavelength);
            break;
        case AttrId::Energy:
            // At 500 nm this gives 1239.841984 / 500 ≈ 2.4797 eV, and Wavenumber gives 1e7 / 500 =
            // 20000 cm-1. At 0 nm the quotient is infinite, but inSpectralRange is false, so the
            // attribute is only marked invalid.
            setDouble(wavelength ? std::optional(PLANCK_TIMES_LIGHT_SPEED_EV_NM / *wavelength)
                                 : std::nullopt,
                      inSpectralRange(wavelength));
            break;
        case AttrId::Wavenumber:
            setDouble(
                wavelength ? std::optional(NANOMETRES_PER_CENTIMETRE / *wavelength) : std::nullopt,
                inSpectralRange(wavelength));
            break;
        case AttrId::Position:
            setLong(snapshot.position);
            break;
        case AttrId::ZeroOrderSteps:
            setLong(snapshot.zero_order_steps);
            break;
        case AttrId::Output:
            setBool(snapshot.output_on);
            break;
        case AttrId::UserCalibration:
            setBool(snapshot.user_calibration);
            break;
        case AttrId::SerialNumber:
            setText(snapshot.identity.serial);
            break;
        case AttrId::Product:
            setText(snapshot.identity.product);
            break;
        case AttrId::Firmware:
            setText(snapshot.identity.firmware);
            break;
        case AttrId::Equation:
            // Without an equation in the snapshot the spectrum is invalid and no values are set.
            if (!snapshot.equation) {
                attribute.set_quality(Tango::ATTR_INVALID);
                break;
            }
            {
                const auto terms = snapshot.equation->asTuple();
                for (std::size_t i = 0; i < terms.size(); ++i) {
                    equation_[i] = terms[i].toDouble();
                }
            }
            // Sent as a spectrum of 4 values, the maximum EquationAttr declares.
            attribute.set_value(equation_, 4);
            break;
    }
}

// Reads the written value and passes it to the matching link call; the link's refusal is thrown as
// DevFailed. A write returns once the link has accepted it, not when the instrument has finished.
void MonochromatorDevice::writeAttribute(AttrId id, Tango::WAttribute& attribute) {
    switch (id) {
        case AttrId::Wavelength: {
            Tango::DevDouble value = 0.0;
            // The NaN and range checks are the link's. The attribute's min 0 and max 1100 let 0 <
            // w < 260 through, and the link refuses it with its own reason.
            attribute.get_write_value(value);
            throwIfRefused(link_.setWavelength(value), "Wavelength");
            break;
        }
        case AttrId::Position: {
            Tango::DevLong64 value = 0;
            attribute.get_write_value(value);
            throwIfRefused(link_.goToPosition(value), "Position");
            break;
        }
        case AttrId::ZeroOrderSteps: {
            Tango::DevLong64 value = 0;
            attribute.get_write_value(value);
            throwIfRefused(link_.writeZeroOrderSteps(value), "ZeroOrderSteps");
            break;
        }
        case AttrId::Output: {
            Tango::DevBoolean value = false;
            attribute.get_write_value(value);
            throwIfRefused(link_.setOutput(value), "Output");
            break;
        }
        case AttrId::UserCalibration: {
            Tango::DevBoolean value = false;
            attribute.get_write_value(value);
            throwIfRefused(link_.useUserCalibration(value), "UserCalibration");
            break;
        }
        case AttrId::Equation: {
            const Tango::DevDouble* values = nullptr;
            attribute.get_write_value(values);
            // Anything but exactly four coefficients is refused before the link sees it, so a
            // write never stores part of an equation.
            if (values == nullptr || attribute.get_write_value_length() != 4) {
                Tango::Except::throw_exception(
                    "HALVORIN_OutOfRange",
                    "The equation takes 4 coefficients: cubic, quadratic, linear, constant. "
                    "Nothing was sent.",
                    "Equation");
            }
            throwIfRefused(link_.writeEquation(
                               CalibrationEquation(values[0], values[1], values[2], values[3])),
                           "Equation");
            break;
        }
        // Reached by the read-only attributes, whose write type is READ, and so only if Tango
        // passes them a write.
        default:
            Tango::Except::throw_exception("HALVORIN_ReadOnly", "This attribute is read only.",
                                           "writeAttribute");
    }
}

// Runs on the relay's thread and returns only once the view has gone out or been given up. At
// worst that is four monitor waits of 3.2 s plus three 50 ms pauses, about 12.95 s.
void MonochromatorDevice::pushChanges(const DeviceView& view) {
    // Tango's monitor knows threads by their omni_thread; the relay's is a Qt thread.
    const omni_thread::ensure_self omni_self;
    // A view that did not go out (the monitor not had in time under load, an event channel
    // failing) is pushed again before any later one: the relay holds the later views back
    // meanwhile, so a subscriber still sees MOVING before the ON that ends the move. Had the
    // view been dropped, the ON after it would equal the view pushed last and go out as
    // nothing at all.
    for (int attempt = 1;; ++attempt) {
        try {
            pushChangesOnce(view);
            return;
        } catch (const Tango::DevFailed& failure) {
            Tango::Except::print_exception(failure);
            if (attempt == PUSH_ATTEMPTS) {
                std::cerr << "halvorin-tango: a change of the device could not be pushed after "
                          << PUSH_ATTEMPTS << " attempts; the next change pushes every event\n";
                // Compared with nothing, the next view pushes all it holds, its State too.
                pushed_.reset();
                return;
            }
            std::this_thread::sleep_for(PUSH_RETRY_PAUSE);
        }
    }
}

// Runs under the device's monitor, so a push never interleaves with a read, write or command on
// this device. A failing push_change_event throws DevFailed before pushed_ is updated, so the
// retry pushes the whole view again.
void MonochromatorDevice::pushChangesOnce(const DeviceView& view) {
    Tango::AutoTangoMonitor guard(this);
    const InstrumentSnapshot& now = view.snapshot;
    const bool first = !pushed_;
    // Takes a pointer to a snapshot member and compares the optionals, so a change between a value
    // and no value also counts.
    const auto changed = [&](auto member) {
        return first || pushed_->snapshot.*member != now.*member;
    };
    // State and Status are set from the view even when nothing is pushed, so a client's next read
    // agrees with the events.
    set_state(tangoState(view.condition));
    status_text_ = view.status.toStdString();
    set_status(status_text_);
    // State goes out only when the condition changed; a new status text alone pushes nothing.
    if (first || pushed_->condition != view.condition) {
        push_change_event("State");
    }
    // One timestamp for every attribute pushed from this view.
    timeval when{};
    gettimeofday(&when, nullptr);
    if (changed(&InstrumentSnapshot::wavelength)) {
        // A missing value goes out as 0 with ATTR_INVALID quality, so the 0 is not a reading.
        Tango::DevDouble value = now.wavelength.value_or(0.0);
        push_change_event("Wavelength", &value, when,
                          now.wavelength ? Tango::ATTR_VALID : Tango::ATTR_INVALID);
    }
    if (changed(&InstrumentSnapshot::position)) {
        Tango::DevLong64 value = now.position.value_or(0);
        push_change_event("Position", &value, when,
                          now.position ? Tango::ATTR_VALID : Tango::ATTR_INVALID);
    }
    if (changed(&InstrumentSnapshot::output_on)) {
        Tango::DevBoolean value = now.output_on.value_or(false);
        push_change_event("Output", &value, when,
                          now.output_on ? Tango::ATTR_VALID : Tango::ATTR_INVALID);
    }
    // Only once all went out: a retry compares with what subscribers were last sent in full.
    pushed_ = view;
}

// Every attribute reads and writes through the device; Tango's own state check is not used,
// because a refusal must say why (the link's reasons), not only that it was not allowed.
class ForwardedAttr : public Tango::Attr {
public:
    // The display level defaults to OPERATOR; only ZeroOrderSteps passes EXPERT.
    ForwardedAttr(const char* name, long type, Tango::AttrWriteType write, AttrId id,
                  Tango::DispLevel level = Tango::OPERATOR)
        : Tango::Attr(name, type, level, write), id_(id) {}
    // Dispatches by the stored id; the device's AttrId switches decide both read and write.
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override {
        static_cast<MonochromatorDevice*>(device)->readAttribute(id_, attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override {
        static_cast<MonochromatorDevice*>(device)->writeAttribute(id_, attribute);
    }
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    AttrId id_;
};

// Spectrum of at most 4 doubles at EXPERT level; its id is fixed, so it stores none.
class EquationAttr : public Tango::SpectrumAttr {
public:
    EquationAttr()
        : Tango::SpectrumAttr("Equation", Tango::DEV_DOUBLE, Tango::READ_WRITE, 4, Tango::EXPERT) {}
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override {
        static_cast<MonochromatorDevice*>(device)->readAttribute(AttrId::Equation, attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override {
        static_cast<MonochromatorDevice*>(device)->writeAttribute(AttrId::Equation, attribute);
    }
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }
};

// For unit, standard_unit and format an empty string means "not set"; all five must be non-null,
// since described dereferences them.
struct AttrText {
    const char* label;
    const char* unit;
    const char* standard_unit;
    const char* format;
    const char* description;
};

// Attaches default properties to attr and returns it, so each attribute is created and described
// in one expression. A unit also becomes the display unit. min and max are text, as Tango's
// properties take them, and are set only when given.
Tango::Attr* described(Tango::Attr* attr, const AttrText& text, const char* min = nullptr,
                       const char* max = nullptr) {
    Tango::UserDefaultAttrProp properties;
    properties.set_label(text.label);
    properties.set_description(text.description);
    if (*text.unit != '\0') {
        properties.set_unit(text.unit);
        properties.set_display_unit(text.unit);
    }
    if (*text.standard_unit != '\0') {
        properties.set_standard_unit(text.standard_unit);
    }
    if (*text.format != '\0') {
        properties.set_format(text.format);
    }
    if (min != nullptr) {
        properties.set_min_value(min);
    }
    if (max != nullptr) {
        properties.set_max_value(max);
    }
    attr->set_default_properties(properties);
    return attr;
}

// Always allowed; the link's stop accepts in every state.
class StopCommand : public Tango::Command {
public:
    StopCommand()
        : Tango::Command("Stop", Tango::DEV_VOID, Tango::DEV_VOID, "No argument",
                         "Ends a homing wait or a running scan. A single move cannot be stopped "
                         "on this instrument: it ends at its target.",
                         Tango::OPERATOR) {}
    // An empty Any is the result of a DEV_VOID command.
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any&) override {
        static_cast<MonochromatorDevice*>(device)->stop();
        return new CORBA::Any();
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }
};

// Allowed in every state here; home() refuses through the link with its reason.
class HomeCommand : public Tango::Command {
public:
    HomeCommand()
        : Tango::Command("Home", Tango::DEV_VOID, Tango::DEV_VOID, "No argument",
                         "Starts the homing and returns at once; the state is MOVING until it "
                         "ends.",
                         Tango::OPERATOR) {}
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any&) override {
        static_cast<MonochromatorDevice*>(device)->home();
        return new CORBA::Any();
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }
};

}  // namespace

// Constructing the device runs init_device, so the link's search has started before this returns.
Tango::DeviceImpl* createMonochromatorDevice(Tango::DeviceClass* device_class,
                                             const std::string& name, MonochromatorLink& link) {
    return new MonochromatorDevice(device_class, name, link);
}

// Appends eleven attributes. standard_unit gives the SI factor of each unit: 1e-9 m per nm,
// 1.602176634e-19 J per eV, 100 m-1 per cm-1.
void addMonochromatorAttributes(std::vector<Tango::Attr*>& list) {
    using Tango::READ;
    using Tango::READ_WRITE;
    // With min "0" and max "1100", Tango refuses writes outside 0 to 1100 itself; values between 0
    // and 260 reach the link and are refused there.
    list.push_back(described(
        new ForwardedAttr("Wavelength", Tango::DEV_DOUBLE, READ_WRITE, AttrId::Wavelength),
        {"Wavelength", "nm", "1e-9", "%6.1f",
         "Output wavelength. 0 is the zeroth order; 0 < wavelength < 260 is refused. A write "
         "starts the move and returns at once (state MOVING until it ends)."},
        "0", "1100"));
    list.push_back(
        described(new ForwardedAttr("Position", Tango::DEV_LONG64, READ_WRITE, AttrId::Position),
                  {"Position", "steps", "", "%d", "Grating motor position; a write goes there."}));
    list.push_back(
        described(new ForwardedAttr("Output", Tango::DEV_BOOLEAN, READ_WRITE, AttrId::Output),
                  {"Output", "", "", "",
                   "Light output. Off parks the grating; on returns to the last wavelength."}));
    list.push_back(described(new ForwardedAttr("UserCalibration", Tango::DEV_BOOLEAN, READ_WRITE,
                                               AttrId::UserCalibration),
                             {"User calibration", "", "", "",
                              "True while the user calibration is in use, false for the "
                              "factory calibration."}));
    list.push_back(
        described(new ForwardedAttr("Energy", Tango::DEV_DOUBLE, READ, AttrId::Energy),
                  {"Photon energy", "eV", "1.602176634e-19", "%6.4f",
                   "Photon energy of the output wavelength; invalid outside 260-1100 nm."}));
    list.push_back(
        described(new ForwardedAttr("Wavenumber", Tango::DEV_DOUBLE, READ, AttrId::Wavenumber),
                  {"Wavenumber", "cm-1", "100", "%8.1f",
                   "Wavenumber of the output wavelength; invalid outside 260-1100 nm."}));
    list.push_back(
        described(new ForwardedAttr("SerialNumber", Tango::DEV_STRING, READ, AttrId::SerialNumber),
                  {"Serial number", "", "", "", "Serial number of the connected instrument."}));
    list.push_back(
        described(new ForwardedAttr("Product", Tango::DEV_STRING, READ, AttrId::Product),
                  {"Product", "", "", "", "Product identifier of the connected instrument."}));
    list.push_back(
        described(new ForwardedAttr("Firmware", Tango::DEV_STRING, READ, AttrId::Firmware),
                  {"Firmware", "", "", "", "Firmware version of the connected instrument."}));
    list.push_back(described(
        new EquationAttr(),
        {"Calibration equation", "", "", "%g",
         "Cubic, quadratic, linear and constant coefficients of the calibration in use. A write "
         "stores all four or none."}));
    list.push_back(described(new ForwardedAttr("ZeroOrderSteps", Tango::DEV_LONG64, READ_WRITE,
                                               AttrId::ZeroOrderSteps, Tango::EXPERT),
                             {"Zeroth-order position", "steps", "", "%d",
                              "Motor position of the zeroth order in the calibration in use."}));
}

// Init is not added here.
void addMonochromatorCommands(std::vector<Tango::Command*>& list) {
    list.push_back(new StopCommand());
    list.push_back(new HomeCommand());
}
