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

QVariant numberValue(const Number& n) {
    return n.isWhole() ? QVariant::fromValue(n.toWhole()) : QVariant(n.toDouble());
}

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
        {QStringLiteral("rms_residual_steps"), q.rms_residual},
        {QStringLiteral("max_residual_steps"), q.max_residual},
        {QStringLiteral("worst_set_wavelength"),
         q.worst_set_wavelength ? QVariant(*q.worst_set_wavelength) : QVariant::fromValue(nullptr)},
        {QStringLiteral("worst_measured_wavelength"), q.worst_measured_wavelength}};
}

// The instrument is expected to keep what it was sent; a real one may store coefficients in
// less than double precision, so agreement to a millionth counts.
bool holdsEquation(const CalibrationEquation& held, const CalibrationEquation& sent) {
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

// As the calibration window's Save: the four coefficients, then the user calibration switched
// off and on again when it is in use, so that the instrument takes up the new equation.
CalibrationEquation writeUserCalibration(TarvexMonochromator& m,
                                         const CalibrationEquation& equation) {
    const auto session = m.exclusive();
    m.setUserEquation(equation);
    if (m.use_user_calibration()) {
        m.use_user_calibration(false);
        m.use_user_calibration(true);
    }
    return m.getUserEquation();
}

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
    const std::optional<CalibrationFit> fit = fitCalibrationPoints(points);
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

    Fields fields = fitFields(*fit);
    if (!write) {
        print(out, json, fields);
        return CliSuccess;
    }
    int status = CliSuccess;
    QString failure;
    QString connection_failure;  // whole lines, with the system's reason
    try {
        TarvexMonochromator monochromator(named_port.isEmpty() ? port() : named_port);
        monochromator.holdPort();
        const CalibrationEquation held = writeUserCalibration(monochromator, fit->equation);
        fields.emplace_back(QStringLiteral("read_back"), held.toString());
        if (!holdsEquation(held, fit->equation)) {
            status = CliInstrumentError;
            failure = QStringLiteral("The instrument holds %1 after writing %2.")
                          .arg(held.toString(), fit->equation.toString());
        }
    } catch (const ConnectionError& e) {
        status = CliConnectionError;
        connection_failure = connectionErrorText(e);
    } catch (const ValueError& e) {
        status = CliInstrumentError;
        failure = e.message();
    }
    fields.emplace_back(QStringLiteral("written"), status == CliSuccess);
    print(out, json, fields);
    err << connection_failure;
    if (!failure.isEmpty()) {
        err << "halvorin-cli: " << failure << '\n';
    }
    err.flush();
    return status;
}
