/*
 * Keeps calibration rows as lists of QVariant and serves them to Qt views: data formats cells for
 * display, and setData checks edits of the measured wavelength before storing them. Column count
 * comes from the header list, not from the rows, so holdsCell checks each row's own length and a
 * short row simply shows empty cells. A stored edit emits dataChanged and then edited_signal with
 * the whole row; a refused one emits only edit_refused_signal. The owner adds, replaces and
 * removes rows through methods that send the matching model notifications.
 */
#include "TableModel.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "CalibrationModel.h"

namespace {

QString twoDecimals(double value) {
    std::array<char, 400> buffer{};  // fixed notation of the largest double fits
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 2);
    // to_chars writes no terminator, so the length comes from `end`: 532.456 becomes "532.46".
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}

// Integer types are shown untouched, without decimals.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

bool isReal(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

}  // namespace

// The header list is filled with empty texts first so that setHeaderData's range check accepts
// each section; each call then also emits headerDataChanged.
CalibrationTable::CalibrationTable(QList<QVariantList> data, const QStringList& headers,
                                   QObject* parent)
    : QAbstractTableModel(parent),
      _data(std::move(data)),
      horizontal_headers(headers.size(), QString()) {
    for (int i = 0; i < static_cast<int>(headers.size()); ++i) {
        setHeaderData(i, Qt::Horizontal, headers[i]);
    }
}

// A cell has no children: counting the rows under a cell as the table's own would make every
// cell look like a parent of the whole table to anything that walks the model as a tree.
int CalibrationTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_data.size());
}

int CalibrationTable::columnCount(const QModelIndex& parent) const {
    // Columns follow the headers; a row shorter than the header list is guarded by holdsCell.
    return parent.isValid() ? 0 : static_cast<int>(horizontal_headers.size());
}

// Checks against the row's own length, so rows of different lengths are handled.
bool CalibrationTable::holdsCell(int row, int column) const {
    return row >= 0 && row < _data.size() && column >= 0 && column < _data[row].size();
}

QVariant CalibrationTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !holdsCell(index.row(), index.column())) {
        return {};
    }
    // A reference into the mutable rows, because the text branch below may overwrite the cell.
    QVariant& cell = _data[index.row()][index.column()];
    switch (role) {
        case Qt::EditRole:
            return cell;
        case Qt::DisplayRole: {
            // Worked cases: int 500 shows as 500, double 532.456 as "532.46", text "532.4" as
            // "532.40", and text "abc" is stored as 0.0 and returned as the double 0.0, after
            // which the real branch shows "0.00".
            if (isInteger(cell)) {
                return cell;
            }
            if (isReal(cell)) {
                return twoDecimals(cell.toDouble());
            }
            if (isText(cell)) {
                bool ok = false;
                const double value = cell.toString().toDouble(&ok);
                if (ok) {
                    return twoDecimals(value);
                }
                // Not reported: the cell only shows what it should have held.
                cell = 0.0;
                return 0.0;
            }
            // Any other type, including a null cell, shows as its toString text.
            return cell.toString();
        }
        // Every cell is centred, whatever its type.
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

bool CalibrationTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !holdsCell(index.row(), index.column())) {
        return false;
    }
    // Only the measured column is checked; values for other columns are stored as given.
    if (index.column() == EDITABLE_COLUMN) {
        // The editor's double box has no practical bounds; a wavelength of 1e308 would reach
        // the fit and come out as coefficients of inf and nan.
        bool is_number = false;
        const double nm = value.toDouble(&is_number);
        // A non-number is refused with its own sentence; a number goes to
        // measuredWavelengthRefusal, where an empty text means accepted.
        const QString refusal = is_number ? measuredWavelengthRefusal(nm)
                                          : QStringLiteral(
                                                "A measured wavelength is a number, "
                                                "not \"%1\".")
                                                .arg(value.toString());
        if (!refusal.isEmpty()) {
            Q_EMIT edit_refused_signal(refusal);
            return false;
        }
    }
    // The value is stored before both signals, so edited_signal carries the row with the new
    // value.
    _data[index.row()][index.column()] = value;
    Q_EMIT dataChanged(index, index);
    Q_EMIT edited_signal(_data[index.row()]);
    return true;
}

Qt::ItemFlags CalibrationTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Only the measured column gains the editable flag; all other flags come from the base class.
    if (index.column() == EDITABLE_COLUMN) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool CalibrationTable::setHeaderData(int section, Qt::Orientation orientation,
                                     const QVariant& value, int role) {
    // Horizontal display and edit texts live in the own list; every other orientation or role goes
    // to the base class.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        if (section < 0 || section >= horizontal_headers.size()) {
            return false;
        }
        horizontal_headers[section] = value.toString();
        Q_EMIT headerDataChanged(orientation, section, section);
        return true;
    }
    return QAbstractTableModel::setHeaderData(section, orientation, value, role);
}

// Only the display role is answered from the own list; any other request goes to the base class.
QVariant CalibrationTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < horizontal_headers.size()) {
        return horizontal_headers[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void CalibrationTable::addRow(const QVariantList& row_data) {
    // New rows always go at the end, between begin and end notifications so views insert them.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    _data.append(row_data);
    endInsertRows();
}

void CalibrationTable::setRow(int row, const QVariantList& row_data) {
    if (row < 0 || row >= _data.size()) {
        return;
    }
    // A replaced row is announced as a layout change, so views read the model again.
    Q_EMIT layoutAboutToBeChanged();
    _data[row] = row_data;
    Q_EMIT layoutChanged();
}

bool CalibrationTable::overwriteRow(const QVariantList& new_row) {
    if (new_row.isEmpty()) {
        return false;
    }
    // Rows are matched by their first cell, the set wavelength, with QVariant equality. The first
    // match wins and empty rows are skipped: [500, 501.2] replaces the row whose first cell equals
    // 500.
    const auto found = std::find_if(_data.cbegin(), _data.cend(), [&](const QVariantList& row) {
        return !row.isEmpty() && row.front() == new_row.front();
    });
    if (found == _data.cend()) {
        return false;
    }
    setRow(static_cast<int>(found - _data.cbegin()), new_row);
    return true;
}

QVariant CalibrationTable::getData(int row, int column) const {
    return holdsCell(row, column) ? _data[row][column] : QVariant();
}

bool CalibrationTable::removeRows(const QSet<int>& row_set) {
    // Rows are sorted highest first so each removal leaves the numbers still to be removed valid:
    // {2, 5} removes 5, then 2. The result is true even when no row was removed.
    QList<int> rows(row_set.cbegin(), row_set.cend());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows) {
        if (row < 0 || row >= _data.size()) {
            continue;
        }
        beginRemoveRows(QModelIndex(), row, row);
        _data.removeAt(row);
        endRemoveRows();
    }
    return true;
}
