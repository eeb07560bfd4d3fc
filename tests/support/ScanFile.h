#pragma once
// A scan file read back the way another program would read it: the "# key: value" comments
// above the column line, the column names, and the rows split into cells.
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

struct ScanFile {
    QMap<QString, QString> header;
    QStringList columns;
    QList<QStringList> rows;
    // The first way the file leaves its shape, empty when it keeps it: a file that cannot be
    // opened or does not end in a line feed, a comment under the column line, a row whose cells
    // do not match the columns, a time that is no ISO 8601 time or a value that is no number.
    QString problem;

    QStringList column(qsizetype index) const {
        QStringList cells;
        for (const QStringList& row : rows) {
            cells.append(row.value(index));
        }
        return cells;
    }
    QList<QDateTime> times() const {
        QList<QDateTime> read;
        for (const QString& cell : column(0)) {
            read.append(QDateTime::fromString(cell, Qt::ISODateWithMs));
        }
        return read;
    }
    QList<double> numbers(qsizetype index) const {
        QList<double> read;
        for (const QString& cell : column(index)) {
            read.append(cell.toDouble());
        }
        return read;
    }
};

inline ScanFile readScanFile(const QString& path) {
    ScanFile read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("cannot open");
        return read;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const auto noteProblem = [&read](const QString& problem) {
        if (read.problem.isEmpty()) {
            read.problem = problem;
        }
    };
    if (!text.endsWith(u'\n')) {
        noteProblem(QStringLiteral("no line feed at the end"));
    }
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"# ")) {
            if (!read.columns.isEmpty()) {
                noteProblem(QStringLiteral("comment after the column line"));
            }
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            if (colon > 0) {
                read.header.insert(line.mid(2, colon - 2), line.mid(colon + 2));
            }
        } else if (read.columns.isEmpty()) {
            read.columns = line.split(u',');
        } else {
            const QStringList cells = line.split(u',');
            bool ok = cells.size() == read.columns.size() &&
                      QDateTime::fromString(cells.value(0), Qt::ISODateWithMs).isValid();
            for (qsizetype i = 1; ok && i < cells.size(); ++i) {
                cells[i].toDouble(&ok);
            }
            if (!ok) {
                noteProblem(QStringLiteral("row does not read: ") + line);
            }
            read.rows.append(cells);
        }
    }
    return read;
}
