#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <optional>

#include "PortEnumeration.h"
#include "TarvexDeviceDetails.h"

Q_DECLARE_LOGGING_CATEGORY(lcReconnectWatcher)

// Looks out for an instrument that went away, until it shows up again, possibly under another
// port name. Once a second (at most) it lists the serial ports and questions the candidates
// that could be it, on a thread of its own; when one answers with the lost instrument's product
// ID and serial number it reports the port and stops. It only identifies devices: it never
// selects, reads or moves anything itself.
//
// A port that answered as another instrument is not asked again while it stays listed, so that
// instruments nobody lost are not questioned every second; a port that did not answer is asked
// again on every look.
//
// Threads: lives on the user-interface thread, where the timer ticks and every operation runs.
// The enumeration and the questions run on the watcher's own pool (one thread), at most one
// look at a time; their outcome is delivered back here. The destructor waits for a look in
// flight, which lasts as long as the finder's bounded questions.
class ReconnectWatcher : public QObject {
    Q_OBJECT

public:
    // `enumerate_ports` lists the ports on each look; the default lists the system's ports
    // and those of HALVORIN_EXTRA_PORTS whose path exists, as a plugged-in device's would.
    explicit ReconnectWatcher(QObject* parent = nullptr,
                              TarvexDeviceFinder::PortEnumerator enumerate_ports = presentPorts);
    ~ReconnectWatcher() override;

    // The serial ports as they are now, less the extra ports whose path does not exist.
    [[nodiscard]] static QList<TarvexDeviceFinder::SerialPortEntry> presentPorts();

    [[nodiscard]] bool isWatching() const { return lost_.has_value(); }
    [[nodiscard]] const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& lostDevice() const {
        return lost_;
    }
    // Time between looks: 1 s.
    void setInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    // The lost instrument answered at `address`; watching has stopped.
    void found_signal(const QString& address,
                      const TarvexDeviceFinder::TarvexDeviceDetails& device);

public Q_SLOTS:
    // Starts watching for `lost` (its product ID and serial number), replacing any earlier
    // watch. The first look starts at once.
    void watch(const TarvexDeviceFinder::TarvexDeviceDetails& lost);
    // A look in flight ends unheard.
    void stop();

private:
    struct Look {
        QStringList listed;
        TarvexDeviceFinder::DeviceMap answered;
    };

    void startLook();
    void lookDone(quint64 generation, const Look& look);

    TarvexDeviceFinder::PortEnumerator enumerate_ports_;
    QThreadPool pool_;
    QTimer* const timer_;
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> lost_;
    // Ports that answered as another instrument, skipped while they stay listed.
    QSet<QString> others_;
    bool looking_ = false;
    // Counts watches, so that a look begun for an earlier one is ignored.
    quint64 generation_ = 0;
};
