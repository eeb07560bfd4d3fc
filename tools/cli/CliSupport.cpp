#include "CliSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <TarvexSerial/NumberText.h>

#include "Defaults.h"

QString usageErrorText(const QString& message) {
    return QStringLiteral("halvorin-cli: %1\nsee halvorin-cli --help\n").arg(message);
}

QString connectionErrorText(const ConnectionError& error) {
    QString text = QStringLiteral("halvorin-cli: %1\n").arg(error.message());
    // The deepest serial failure holds the system's reason; the places it was raised at belong
    // in the log, not here.
    const ErrorInfo chain = ErrorInfo::fromException(std::make_exception_ptr(error));
    for (auto frame = chain.chain.crbegin(); frame != chain.chain.crend(); ++frame) {
        if (frame->kind == u"SerialError") {
            text += QStringLiteral("halvorin-cli: %1\n").arg(frame->message);
            break;
        }
    }
    return text;
}

Number parseNumber(const QString& text, const QString& what) {
    bool ok = false;
    if (!text.contains(u'.') && !text.contains(u'e', Qt::CaseInsensitive)) {
        const long long whole = text.toLongLong(&ok);
        if (ok) {
            return whole;
        }
        // Digits only, yet no 64-bit number: it would go out as a real near the typed value,
        // or wrapped, so the instrument would be sent something the user did not type.
        static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
        if (digits.match(text).hasMatch()) {
            throw UsageError{
                QStringLiteral("%1 %2 is beyond the whole numbers this tool can send (%3 to %4).")
                    .arg(what, text.trimmed())
                    .arg(std::numeric_limits<long long>::min())
                    .arg(std::numeric_limits<long long>::max())};
        }
    }
    const double real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real)) {
        throw UsageError{QStringLiteral("%1 must be a number, not \"%2\".").arg(what, text)};
    }
    return real;
}

double parseSteps(const QString& text, const QString& what) {
    const Number typed = parseNumber(text, what);
    constexpr long long kExact = 1LL << 53;  // every whole number up to here is a double
    bool beyond = false;
    if (typed.isWhole()) {
        beyond = typed.toWhole() > kExact || typed.toWhole() < -kExact;
    } else {
        // A decimal text is rounded to a double on reading, so 9007199254740993.0 would read as
        // the 2^53 next to it; a wider reading tells that the text itself lies beyond.
        const QByteArray latin = text.trimmed().toLatin1();
        const long double wide = std::strtold(latin.constData(), nullptr);
        beyond = !(std::fabs(wide) <= static_cast<long double>(kExact));
    }
    if (beyond) {
        throw UsageError{QStringLiteral("%1 %2 is beyond the steps this tool can send (%3 to %4).")
                             .arg(what, text.trimmed())
                             .arg(-kExact)
                             .arg(kExact)};
    }
    return typed.toDouble();
}

double parseWavelength(const QString& text, const QString& what, bool zero_order) {
    const double nm = parseNumber(text, what).toDouble();
    if (zero_order && nm == 0.0) {
        return 0.0;
    }
    if (!(nm >= Defaults::MIN_WAVELENGTH && nm <= Defaults::MAX_WAVELENGTH)) {
        throw UsageError{
            QStringLiteral("%1 must be %2from %3 to %4 nm, not %5.")
                .arg(what, zero_order ? QStringLiteral("0 (the zeroth order) or ") : QString(),
                     numberText(Defaults::MIN_WAVELENGTH), numberText(Defaults::MAX_WAVELENGTH),
                     text.trimmed())};
    }
    return nm;
}

QVariant wholeValue(long long value) {
    return QVariant::fromValue(value);
}

QString resultText(const Fields& fields, bool json, bool one_line) {
    if (json) {
        QJsonObject object;
        for (const auto& [key, value] : fields) {
            object.insert(key, QJsonValue::fromVariant(value));
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    QStringList pieces;
    for (const auto& [key, value] : fields) {
        QString text;
        switch (value.typeId()) {
            case QMetaType::Bool:
                // A state reads as a switch, a fact as yes or no.
                if (key == u"calibrated") {
                    text = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
                } else {
                    text = value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
                }
                break;
            case QMetaType::Double:
                text = numberText(value.toDouble());
                break;
            case QMetaType::LongLong:
                text = numberText(value.toLongLong());
                break;
            case QMetaType::Nullptr:
                text = QStringLiteral("none");
                break;
            default:
                text = value.toString();
        }
        pieces.append(key + QStringLiteral(": ") + text);
    }
    return pieces.join(one_line ? QStringLiteral("  ") : QStringLiteral("\n"));
}

void printResult(QTextStream& out, const Fields& fields, bool json, bool one_line) {
    out << resultText(fields, json, one_line) << '\n';
    out.flush();
}
