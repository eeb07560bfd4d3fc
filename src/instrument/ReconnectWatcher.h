#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "PortEnumeration.h"
#include "TarvexDeviceDetails.h"

Q_DECLARE_LOGGING_CATEGORY(lcReconnectWatcher)

// Looks out for an instrument that went away, until it shows up again, possibly under another
// port name. At most once per interval it lists the serial ports and questions the candidates
// that could be it, on a thread of its own; when one answers with the lost instrument's product
// ID and serial number it reports the port and stops. It only identifies devices: it never
// selects, reads or moves anything itself.
//
// Before that, it can follow the selected instrument: each look then only lists the ports,
// opening none, and reports when the instrument's port is no longer listed, as when it is
// unplugged while nobody talks to it.
//
// A port that answered as another instrument is not asked again while it stays listed, so that
// instruments nobody lost are not questioned every second. A port that did not answer (still
// starting up, or held by another program) is asked again on the next looks; after three
// failures in a row only on every tenth look while it stays listed, since each failure is
// logged.
//
// Threads: lives on the user-interface thread, where the timer ticks and every operation runs.
// The enumeration and the questions run on a thread of the watcher's own for each look, one look
// at a time; their outcome is delivered back here. Looks start at least one interval apart, counted
// from the start of the one before, however watching is stopped and started meanwhile. stop(),
// a new watch() and the destructor make a look in flight give up before its next port; the
// destructor waits for it, which lasts at most one port's questions (the finder's reply bound).
class ReconnectWatcher : public QObject {
    Q_OBJECT

public:
    // `enumerate_ports` lists the ports on each look; the default lists the system's ports
    // and those of HALVORIN_EXTRA_PORTS whose path exists, as a plugged-in device's would.
    explicit ReconnectWatcher(QObject* parent = nullptr,
                              TarvexDeviceFinder::PortEnumerator enumerate_ports = presentPorts);
    ~ReconnectWatcher() override;

    // The serial ports as they are now, less the extra ports whose path does not exist (a
    // dangling link included).
    [[nodiscard]] static QList<TarvexDeviceFinder::SerialPortEntry> presentPorts();

    [[nodiscard]] bool isWatching() const { return lost_.has_value(); }
    [[nodiscard]] bool isFollowing() const { return followed_.has_value(); }
    [[nodiscard]] const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& lostDevice() const {
        return lost_;
    }
    // Least time between the starts of two looks: 1 s. Tests shorten it.
    void setInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    // The lost instrument answered at `address`; watching has stopped.
    void found_signal(const QString& address,
                      const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // The followed instrument's port is no longer listed; following has stopped.
    void gone_signal(const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // From the look's pool thread: its outcome waits in `finished_look_`. Carries no outcome of
    // its own, so that what the pool thread wrote reaches this thread under `finished_look_mutex_`
    // rather than only through Qt's event queue.
    void look_finished_signal(quint64 generation, QPrivateSignal);

public Q_SLOTS:
    // Starts watching for `lost` (its product ID and serial number), replacing any earlier
    // watch or follow. The first look starts at once, or one interval after the last look began.
    void watch(const TarvexDeviceFinder::TarvexDeviceDetails& lost);
    // Starts following `selected` at its address, replacing any earlier watch or follow; the
    // first look comes one interval after the last one began, or after one interval.
    void follow(const TarvexDeviceFinder::TarvexDeviceDetails& selected);
    // Ends a watch or follow; a look in flight ends unheard.
    void stop();
    // While paused, a follow looks at nothing: the owner's commands talk to the instrument and
    // meet an unplugging themselves, and a look (listing the ports takes about 15 ms of a core)
    // would only take the processor from them. A look in flight ends as usual; unpaused, the
    // next comes when it is due, at once if an interval has passed. A watch for a lost
    // instrument is not paused. A follow or watch begun while paused keeps the pause.
    void setPaused(bool paused);

private:
    using Clock = std::chrono::steady_clock;

    struct Look {
        Clock::time_point at;     // when the enumeration began
        bool enumerated = false;  // the ports could be listed
        QStringList listed;
        TarvexDeviceFinder::DeviceMap answered;
        QStringList failed;  // asked, no proper answer
    };

    // Nothing to look for: neither watching nor following, or following while paused.
    [[nodiscard]] bool resting() const;
    // Starts the next look when it is due, otherwise arms the timer for it.
    void scheduleLook();
    void startLook();
    void lookDone(quint64 generation, const Look& look);
    void takeFinishedLook(quint64 generation);

    TarvexDeviceFinder::PortEnumerator enumerate_ports_;
    // The look in flight, a thread of its own that ends with the look: a look lasts milliseconds
    // once a second, and no thread idles beside every owner of a watch. Joined before the next
    // look starts and by the destructor.
    std::thread look_thread_;
    QTimer* const timer_;
    std::chrono::milliseconds interval_;
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> lost_;
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> followed_;
    // Ports that answered as another instrument, skipped while they stay listed.
    QSet<QString> others_;
    // Ports that failed to answer, with their failures in a row and the looks they sat out.
    struct Failing {
        int failures = 0;
        int rested = 0;
    };
    QHash<QString, Failing> failing_;
    // A look is on the pool, from its start until its outcome has been delivered here.
    bool looking_ = false;
    bool paused_ = false;
    // When the last enumeration began (when its look was started, until it reports).
    std::optional<Clock::time_point> last_look_;
    // Counts watches and stops, so that a look begun for an earlier watch gives up and its
    // outcome is ignored. Read by the look between ports.
    std::atomic<quint64> generation_{0};
    // Written by the look's pool thread, taken on this object's thread.
    std::mutex finished_look_mutex_;
    std::optional<Look> finished_look_;
};
