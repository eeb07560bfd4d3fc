/*
 * Reads a Tango attribute through a TangoReaderModule. make loads the module, turns the setting's
 * time-out into milliseconds and opens a reader for the device and attribute. The object owns that
 * reader and closes it with the same module when destroyed. read asks for a double, refuses
 * non-finite values and, after the first good reading, fetches the label and unit once. name_ and
 * unit_ are written on the reading thread under mutex_ and read by the accessors from any thread;
 * the module reports failures as text in zeroed 512-byte buffers.
 */
#include "TangoAttributeDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr size_t kTextSize = 512;
// A Tango call needs a time-out of at least a millisecond; beyond a day none is meant.
constexpr double kLongestTimeoutSeconds = 86400.0;

// Reads up to the first NUL, so a buffer the module left untouched gives an empty text.
QString textOf(const std::array<char, kTextSize>& buffer) {
    return QString::fromUtf8(buffer.data()).trimmed();
}

}  // namespace

std::unique_ptr<TangoAttributeDetector> TangoAttributeDetector::make(
    const DetectorSetting& setting, const TangoAttributeAddress& address, QString* error) {
    const TangoReaderModule* module = TangoReaderModule::load(error);
    if (!module) {
        return {};
    }
    // Worked values: 10 s gives 10000 ms; 0 or a negative value gives 1 ms through the max; 1e9 s
    // is first cut to 86400 s, giving 86,400,000 ms, which fits an int.
    const double seconds = std::min(setting.timeout_seconds, kLongestTimeoutSeconds);
    const int timeout_ms = std::max(1, static_cast<int>(std::lround(seconds * 1000.0)));
    std::array<char, kTextSize> why{};
    HalvorinTangoReader* reader =
        module->open(address.device.toUtf8().constData(), address.attribute.toUtf8().constData(),
                     timeout_ms, why.data(), why.size());
    if (!reader) {
        if (error) {
            *error = QStringLiteral("The Tango attribute %1 cannot be read: %2")
                         .arg(setting.attribute.trimmed(), textOf(why));
        }
        return {};
    }
    // The constructor is private, so the object is made with new here.
    return std::unique_ptr<TangoAttributeDetector>(
        new TangoAttributeDetector(setting, *module, reader));
}

TangoAttributeDetector::TangoAttributeDetector(DetectorSetting setting,
                                               const TangoReaderModule& module,
                                               HalvorinTangoReader* reader)
    : setting_(std::move(setting)),
      module_(module),
      reader_(reader),
      name_(setting_.signal_name),
      unit_(setting_.unit) {}

TangoAttributeDetector::~TangoAttributeDetector() {
    // Copying is deleted, so each reader is closed once.
    module_.close(reader_);
}

DetectorReading TangoAttributeDetector::read(double, long long, const std::atomic_bool& stop) {
    // The stop flag is checked only before the call; a call already made runs until it returns.
    if (stop.load()) {
        return {std::nullopt, QStringLiteral("was stopped")};
    }
    double value = 0.0;
    std::array<char, kTextSize> why{};
    // A non-zero result means failure, and its reason is the text the module wrote.
    if (module_.read(reader_, &value, why.data(), why.size()) != 0) {
        return {std::nullopt, textOf(why)};
    }
    if (!std::isfinite(value)) {
        return {std::nullopt, QStringLiteral("read %1, not a finite number").arg(value)};
    }
    // Label and unit are fetched only after the first finite reading.
    describeOnce();
    return {value, {}};
}

void TangoAttributeDetector::describeOnce() {
    if (described_) {
        return;
    }
    // Set before the call, so a failed description is never retried and the setting's words stay.
    described_ = true;
    std::array<char, kTextSize> label{};
    std::array<char, kTextSize> unit{};
    std::array<char, kTextSize> why{};
    // Without its configuration the attribute is still read; the setting's words stand.
    if (module_.describe(reader_, label.data(), label.size(), unit.data(), unit.size(), why.data(),
                         why.size()) != 0) {
        return;
    }
    // The lock is taken only for the assignment, after the device call, so the accessors never
    // wait on the device.
    const std::lock_guard lock(mutex_);
    // An empty label or unit keeps the current word.
    if (!textOf(label).isEmpty()) {
        name_ = textOf(label);
    }
    if (!textOf(unit).isEmpty()) {
        unit_ = textOf(unit);
    }
}

QString TangoAttributeDetector::signalName() const {
    const std::lock_guard lock(mutex_);
    return name_;
}

QString TangoAttributeDetector::unit() const {
    const std::lock_guard lock(mutex_);
    return unit_;
}

QString TangoAttributeDetector::description() const {
    return describeDetector(setting_);
}

DetectorSetting TangoAttributeDetector::setting() const {
    // setting_ is const and is copied without the lock; only the name and unit are read under it.
    DetectorSetting reported = setting_;
    const std::lock_guard lock(mutex_);
    reported.signal_name = name_;
    reported.unit = unit_;
    return reported;
}
