/*
 * Turns the port helpers into typed questions to a simulator. Each call opens its own client for a
 * single exchange, and words splits the bracketed reply. ask, askWhole and askReal then pick its
 * first value, giving an empty string, the lowest long long or NaN when that value is missing or
 * is not a number. The factory readers switch factory mode on around their queries and off again,
 * because the factory words answer with an error outside it.
 */
#include "SimulatorTestSupport.h"

#include <QDeadlineTimer>
#include <QStringDecoder>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

QStringList words(const QByteArray& reply) {
    QString text = QString::fromUtf8(reply).trimmed();
    // Trimming first removes the trailing CR LF, so the closing bracket is the last character.
    // Only one outer pair of brackets is stripped.
    if (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool send(const QString& port, QByteArrayView request) {
    const QByteArray reply = exchange(port, request);
    // A reply without a line feed, from silence or a hang-up, fails. The rejection words are
    // matched anywhere in the reply.
    return reply.endsWith('\n') && !reply.contains("error") && !reply.contains("invalid");
}

QString ask(const InstrumentSimulator& sim, const QByteArray& request) {
    const QStringList reply = words(exchange(sim.portName(), request));
    // Index 0 is the echoed command word, so a one-word reply gives an empty string.
    return reply.size() > 1 ? reply[1] : QString();
}

long long askWhole(const InstrumentSimulator& sim, const QByteArray& request) {
    bool ok = false;
    const long long value = ask(sim, request).toLongLong(&ok);
    return ok ? value : std::numeric_limits<long long>::min();
}

double askReal(const InstrumentSimulator& sim, const QByteArray& request) {
    bool ok = false;
    const double value = ask(sim, request).toDouble(&ok);
    return ok ? value : std::nan("");
}

bool waitUntilStill(const InstrumentSimulator& sim) {
    QDeadlineTimer deadline(20s);
    while (!deadline.hasExpired()) {
        // Each round makes two fresh exchanges, and both status and speed must be zero.
        if (askWhole(sim, "<motorstatus?>") == 0 && askReal(sim, "<speed?>") == 0.0) {
            return true;
        }
    }
    return false;
}

long long Equation::positionOf(double nm) const {
    // Horner form of constant + linear·nm + quadratic·nm² + cubic·nm³, truncated toward zero:
    // 8947.5 gives 8947, and -3.7 gives -3.
    return static_cast<long long>(
        std::trunc(((cubic * nm + quadratic) * nm + linear) * nm + constant));
}

Equation factoryEquation(const InstrumentSimulator& sim) {
    // The switch results are not checked. If factory mode is refused, each query answers with an
    // error word and its coefficient comes back as NaN.
    send(sim.portName(), "<factory 1>");
    const Equation eq{askReal(sim, "<factorycubic?>"), askReal(sim, "<factoryquadratic?>"),
                      askReal(sim, "<factorylinear?>"), askReal(sim, "<factoryconstant?>")};
    send(sim.portName(), "<factory 0>");
    return eq;
}

long long factoryZeroOrder(const InstrumentSimulator& sim) {
    send(sim.portName(), "<factory 1>");
    const long long steps = askWhole(sim, "<factoryzeroordersteps?>");
    send(sim.portName(), "<factory 0>");
    return steps;
}

std::unique_ptr<InstrumentSimulator> readySimulator() {
    auto sim = std::make_unique<InstrumentSimulator>();
    sim->setMotionTimeScale(0.0);
    sim->setPosition(1000, true);
    return sim;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}
