#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "DetectorFactory.h"
#include "ScanDetector.h"

// Detectors for tests of what the console does with readings, made by a factory that the
// console takes in place of makeScanDetector. A detector is not the serial layer: the
// instrument is still the simulator. Each answer comes from `answer` (on the thread that reads);
// `refusal`, when set, makes the factory make nothing and give it as the reason. Outlive every
// detector made.
struct FakeDetectors {
    std::function<DetectorReading(double wavelength, long long step)> answer = [](double wavelength,
                                                                                  long long) {
        return DetectorReading{wavelength / 100.0, {}};
    };
    QString refusal;
    QString signal_name = QStringLiteral("Photocurrent");
    QString unit = QStringLiteral("nA");
    // Reads taken by every detector made, and the wavelength and step of the last.
    std::atomic_int reads{0};
    std::atomic<double> last_wavelength{-1.0};
    std::atomic<long long> last_step{-1};
    // How many the factory was asked for, and the last setting it was given.
    int made = 0;
    DetectorSetting last_setting;
    // While set, a read waits for its stop flag and then fails: a detector that never answers.
    std::atomic_bool hang{false};

    class Detector : public ScanDetector {
    public:
        Detector(FakeDetectors& owner, DetectorSetting setting)
            : owner_(owner), setting_(std::move(setting)) {}
        DetectorReading read(double wavelength, long long step,
                             const std::atomic_bool& stop) override {
            owner_.last_wavelength = wavelength;
            owner_.last_step = step;
            ++owner_.reads;
            while (owner_.hang && !stop) {
                QThread::msleep(5);
            }
            if (stop) {
                return {std::nullopt, QStringLiteral("stopped")};
            }
            return owner_.answer(wavelength, step);
        }
        QString signalName() const override { return owner_.signal_name; }
        QString unit() const override { return owner_.unit; }
        QString description() const override { return QStringLiteral("fake"); }
        DetectorSetting setting() const override {
            DetectorSetting reported = setting_;
            reported.signal_name = owner_.signal_name;
            reported.unit = owner_.unit;
            return reported;
        }

    private:
        FakeDetectors& owner_;
        DetectorSetting setting_;
    };

    DetectorFactory factory() {
        return [this](const DetectorSetting& setting, QString* error) {
            ++made;
            last_setting = setting;
            std::unique_ptr<ScanDetector> detector;
            if (!refusal.isEmpty()) {
                if (error != nullptr) {
                    *error = refusal;
                }
                return detector;
            }
            detector = std::make_unique<Detector>(*this, setting);
            return detector;
        };
    }

    static DetectorSetting command(const QString& text = QStringLiteral("read-meter")) {
        DetectorSetting setting;
        setting.kind = DetectorKind::Command;
        setting.command = text;
        setting.signal_name = QStringLiteral("Photocurrent");
        setting.unit = QStringLiteral("nA");
        setting.timeout_seconds = 5.0;
        return setting;
    }
};
