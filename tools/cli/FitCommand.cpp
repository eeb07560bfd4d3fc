/*
 * Reads calibration points from a CSV file, fits them with the calibration model and prints the
 * coefficients and fit quality, and with --write also puts the equation into the instrument.
 * runFitCommand parses the arguments, reads the file, turns rows into fit points and returns a
 * usage status at the first refusal. Otherwise it builds the fields with fitFields and, when
 * writing, opens the monochromator and calls writeUserCalibration, appending read_back, written
 * and user_calibration. The result is printed at most once a run and always before any message on
 * `err`, so a failure's text follows the record it explains.
 */
#include "FitCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/NumberText.h>

#include "CalibrationModel.h"
#include "CalibrationPointsCsv.h"
#include "CliApp.h"
#include "CliSupport.h"
#include "Monochromator.h"

namespace {

using Fields = std::vector<std::pair<QString, QVariant>>;

// A whole Number goes in as a long long so that fieldText prints it without a point; anything else
// stays a double.
QVariant numberValue(const Number& n) {
    return n.isWhole() ? QVariant::fromValue(n.toWhole()) : QVariant(n.toDouble());
}

// Int and LongLong both print through toLongLong. Unlike resultText, every bool here reads as yes
// or no, including written and user_calibration.
QString fieldText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
            return numberText(value.toDouble());
        case QMetaType::LongLong:
        case QMetaType::Int:
            return numberText(value.toLongLong());
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        case QMetaType::Nullptr:
            return QStringLiteral("none");
        default:
            return value.toString();
    }
}

// One result: a JSON object, or "key: value" lines in the order given.
void print(QTextStream& out, bool json, const Fields& fields) {
    // QJsonObject keeps its keys sorted, so only the text form follows the order of `fields`.
    if (json) {
        QJsonObject object;
        for (const auto& [key, value] : fields) {
            object.insert(key, QJsonValue::fromVariant(value));
        }
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    } else {
        for (const auto& [key, value] : fields) {
            out << key << ": " << fieldText(value) << '\n';
        }
    }
    // Flushed so that the result reaches `out` before the caller writes any message to `err`.
    out.flush();
}

Fields fitFields(const CalibrationFit& fit) {
    const CalibrationEquation& e = fit.equation;
    const FitQuality& q = fit.quality;
    return {
        {QStringLiteral("cubic"), numberValue(e.cubic())},
        {QStringLiteral("quadratic"), numberValue(e.quadratic())},
        {QStringLiteral("linear"), numberValue(e.linear())},
        {QStringLiteral("constant"), numberValue(e.constant())},
        {QStringLiteral("equation"), e.toString()},
        {QStringLiteral("degree"), QVariant::fromValue(static_cast<long long>(q.degree))},
        {QStringLiteral("points_used"), QVariant::fromValue(static_cast<long long>(q.points_used))},
        // Two, three or four points give a curve through all of them: residuals of 0 that do
        // not say how good the calibration is.
        {QStringLiteral("exact_fit"), q.exact()},
        {QStringLiteral("rms_residual_steps"), q.rms_residual},
        {QStringLiteral("max_residual_steps"), q.max_residual},
        {QStringLiteral("worst_set_wavelength"),
         q.worst_set_wavelength ? QVariant(*q.worst_set_wavelength) : QVariant::fromValue(nullptr)},
        {QStringLiteral("worst_measured_wavelength"), q.worst_measured_wavelength}};
}

// The instrument is expected to keep what it was sent; a real one may store coefficients in
// less than double precision, so agreement to a millionth counts.
bool holdsEquation(const CalibrationEquation& held, const CalibrationEquation& sent) {
    // Compares each coefficient of the two tuples by relative difference. For a sent 2.0, a held
    // 2.0000015 passes, since 1.5e-6 is within 1e-6 × 2. A sent 0 leaves no tolerance, so the held
    // value must be exactly 0.
    const auto a = held.asTuple();
    const auto b = sent.asTuple();
    for (size_t i = 0; i < a.size(); ++i) {
        const double x = a[i].toDouble();
        const double y = b[i].toDouble();
        if (std::fabs(x - y) > 1e-6 * std::fabs(y)) {
            return false;
        }
    }
    return true;
}

// What --write did, as the instrument tells it afterwards.
struct WriteOutcome {
    std::optional<CalibrationEquation> held;  // the user equation read back
    bool written = false;                     // it is the one sent
    std::optional<bool> user_calibration;     // read back at the end
    QString failure;                          // the first thing that went wrong
};

// The four coefficients, then the user calibration switched on (off and on again when it was
// in use already, so that the instrument takes up the new equation); then what the instrument
// holds is read back, whatever failed before, so that the report never claims more or less than
// is there. A connection error ends it and passes through.
WriteOutcome writeUserCalibration(TarvexMonochromator& m, const CalibrationEquation& equation) {
    // Only ValueError is caught below, so the steps go on after a rejection; `note` keeps the
    // first failure and ignores later ones.
    WriteOutcome outcome;
    const auto note = [&outcome](const QString& failure) {
        if (outcome.failure.isEmpty()) {
            outcome.failure = failure;
        }
    };
    // Kept until the function returns, so the write and the read-back form one held session.
    const auto session = m.exclusive();
    bool sent = false;
    try {
        m.setUserEquation(equation);
        sent = true;
    } catch (const ValueError& e) {
        note(e.message());
    }
    // Switching the calibration on is tried only when the coefficients went in; otherwise the
    // instrument would take up an old equation.
    if (sent) {
        try {
            if (m.use_user_calibration()) {
                m.use_user_calibration(false);
            }
            m.use_user_calibration(true);
        } catch (const ValueError& e) {
            note(QStringLiteral("The coefficients were written, but the user calibration could "
                                "not be switched on: %1")
                     .arg(e.message()));
        }
    }
    // Read back even after a failure, so that read_back and written show what the instrument
    // really holds.
    try {
        outcome.held = m.getUserEquation();
        outcome.written = holdsEquation(*outcome.held, equation);
        if (!outcome.written) {
            note(QStringLiteral("The instrument holds %1 after writing %2.")
                     .arg(outcome.held->toString(), equation.toString()));
        }
    } catch (const ValueError& e) {
        note(e.message());
    }
    try {
        outcome.user_calibration = m.use_user_calibration();
        // Only complained of when the coefficients were sent; if sending failed, that failure is
        // already noted first.
        if (sent && outcome.user_calibration == false) {
            note(QStringLiteral("The instrument does not use the user calibration."));
        }
    } catch (const ValueError& e) {
        note(e.message());
    }
    return outcome;
}

// Always returns CliUsageError (2). With `with_usage` the message points to --help; without it, it
// is a single line, used for file and fit problems rather than a mistyped command line.
int usage(QTextStream& err, const QString& message, bool with_usage) {
    if (with_usage) {
        err << usageErrorText(message);
    } else {
        err << "halvorin-cli: " << message << '\n';
    }
    err.flush();
    return CliUsageError;
}

}  // namespace

// `json` may arrive true from the main command line or be switched on by a --json given after the
// command.
int runFitCommand(const QStringList& arguments, bool json, const std::function<QString()>& port,
                  QTextStream& out, QTextStream& err) {
    QString file;
    QString named_port;  // --port after the command, which reads naturally here too
    bool write = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--write") {
            write = true;
        } else if (a == u"--json") {
            json = true;
        } else if (a == u"--port" && i + 1 < arguments.size()) {
            named_port = arguments[++i];
        } else if (a.startsWith(u"--port=")) {
            // Seven is the length of "--port="; an empty value leaves named_port empty, so `port`
            // is asked for instead.
            named_port = a.mid(7);
        } else if (a.startsWith(u"--")) {
            return usage(err, QStringLiteral("fit takes only --write, --json and --port PORT."),
                         true);
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return usage(err, QStringLiteral("fit takes one points file."), true);
        }
    }
    if (file.isEmpty()) {
        return usage(err, QStringLiteral("fit needs a points file."), true);
    }

    // The set wavelength column may be blank, so a points file holding only positions and measured
    // wavelengths still reads.
    const CalibrationPointsRead read =
        CalibrationPointsCsv::read(file, SetWavelengthColumn::MayBeEmpty);
    if (!read.ok()) {
        return usage(err, QStringLiteral("%1: %2").arg(file, read.error), false);
    }
    QList<CalibrationFitPoint> points;
    points.reserve(read.rows.size());
    for (const CalibrationPointRow& row : read.rows) {
        points.append({row.set_wavelength, {row.position, row.measured_wavelength}});
    }
    const CalibrationFitOutcome outcome = fitCalibrationPoints(points);
    // A refusal (points that cannot be fitted) is reported against the file name with status 2,
    // and nothing is printed to `out`.
    if (!outcome.refusal.isEmpty()) {
        return usage(err, QStringLiteral("%1: %2").arg(file, outcome.refusal), false);
    }
    const std::optional<CalibrationFit>& fit = outcome.fit;
    // No fit and no refusal means too few points. The count below uses the same rule, a measured
    // wavelength above 0, so that the message can say how many counted; e.g. 1 usable among 5
    // rows.
    if (!fit) {
        qsizetype usable = 0;
        for (const CalibrationPointRow& row : read.rows) {
            usable += row.measured_wavelength > 0.0 ? 1 : 0;
        }
        return usage(err,
                     QStringLiteral("%1 holds %2 usable points (a measured wavelength above 0) "
                                    "among %3; a fit needs at least 2.")
                         .arg(file)
                         .arg(usable)
                         .arg(read.rows.size()),
                     false);
    }

    // problem is null in JSON and "none" in text when the fit is acceptable.
    Fields fields = fitFields(*fit);
    fields.emplace_back(QStringLiteral("problem"), fit->problem.isEmpty()
                                                       ? QVariant::fromValue(nullptr)
                                                       : QVariant(fit->problem));
    // A fit with a problem still prints, but exits with status 2. written is shown as false only
    // when --write was asked for, so the report says nothing was sent.
    if (!fit->problem.isEmpty()) {
        // Shown, so the user sees the curve's coefficients, but never written.
        if (write) {
            fields.emplace_back(QStringLiteral("written"), false);
        }
        print(out, json, fields);
        return usage(err, QStringLiteral("%1: %2").arg(file, fit->problem), false);
    }
    if (!write) {
        print(out, json, fields);
        return CliSuccess;
    }
    // From here the write was asked for and the fit has no problem.
    int status = CliSuccess;
    QString failure;
    QString connection_failure;  // whole lines, with the system's reason
    WriteOutcome written;
    try {
        // `port` is called only here and only when no --port was given, so its own errors arise
        // only when writing.
        TarvexMonochromator monochromator(named_port.isEmpty() ? port() : named_port);
        monochromator.holdPort();
        written = writeUserCalibration(monochromator, fit->equation);
        if (!written.failure.isEmpty()) {
            status = CliInstrumentError;
            failure = written.failure;
        }
    } catch (const ConnectionError& e) {
        status = CliConnectionError;
        connection_failure = connectionErrorText(e);
    }
    // held is set only when the read-back succeeded; after a connection error neither read_back
    // nor a true written appears.
    if (written.held) {
        fields.emplace_back(QStringLiteral("read_back"), written.held->toString());
    }
    fields.emplace_back(QStringLiteral("written"), written.written);
    fields.emplace_back(QStringLiteral("user_calibration"),
                        written.user_calibration ? QVariant(*written.user_calibration)
                                                 : QVariant::fromValue(nullptr));
    print(out, json, fields);
    // Already whole lines ending in a line feed; empty when the instrument was reached.
    err << connection_failure;
    if (!failure.isEmpty()) {
        err << "halvorin-cli: " << failure << '\n';
    }
    err.flush();
    // 0, 1 when any step of the write failed, or 3 when the instrument could not be reached.
    return status;
}
