#include "CliSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

#include "NumberText.h"

Number parseNumber(const QString& text, const QString& what) {
    bool ok = false;
    if (!text.contains(u'.') && !text.contains(u'e', Qt::CaseInsensitive)) {
        const long long whole = text.toLongLong(&ok);
        if (ok) {
            return whole;
        }
    }
    const double real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real)) {
        throw UsageError{QStringLiteral("%1 must be a number, not \"%2\".").arg(what, text)};
    }
    return real;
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
