#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

// The rows of the spectral calibration table: [set wavelength, measured wavelength]. Only the
// measured wavelength can be edited, and every edit is reported with its whole row so that the
// owner can pass the new point on to the calibration model. User-interface thread only.
class CalibrationTable : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int EDITABLE_COLUMN = 1;

    CalibrationTable(QList<QVariantList> data, const QStringList& headers,
                     QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: integers as themselves, reals (and text that reads as a number) with two
    // decimals. Text that does not read as a number is reset to 0.0 the first time it shows.
    [[nodiscard]] QVariant data(const QModelIndex& index,
                                int role = Qt::DisplayRole) const override;
    // A measured wavelength that is not a number, or neither 0 nor within the plausible range
    // of CalibrationModel.h, is refused: false, nothing stored, edit_refused_signal.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

    void addRow(const QVariantList& row_data);
    // Row numbers that do not exist are ignored.
    void setRow(int row, const QVariantList& row_data);
    // Replaces the first row with the same set wavelength; false (and no change) without one.
    bool overwriteRow(const QVariantList& new_row);
    // A null value for a cell that does not exist.
    [[nodiscard]] QVariant getData(int row, int column) const;
    [[nodiscard]] const QList<QVariantList>& getAllData() const { return _data; }
    // Removes the given rows, highest first, each as its own removal. Row numbers that do not
    // exist are skipped.
    using QAbstractTableModel::removeRows;
    bool removeRows(const QSet<int>& row_set);

    [[nodiscard]] const QStringList& horizontalHeaders() const { return horizontal_headers; }

Q_SIGNALS:
    // The whole row after a successful edit.
    void edited_signal(const QVariantList& row);
    // An edit of the measured wavelength was refused; the reason, as a sentence.
    void edit_refused_signal(const QString& reason);

private:
    [[nodiscard]] bool holdsCell(int row, int column) const;

    // The display rule may reset an unreadable text cell, hence mutable.
    mutable QList<QVariantList> _data;
    QStringList horizontal_headers;
};
