// The list control's model: a view over the host list, so that rows are
// produced only when shown, whatever the number of entries. A row with a
// mistake is drawn in red with a tooltip saying what is wrong, a comment or a
// blank line in grey (core/row_diagnosis.h); only the rows shown are
// diagnosed.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <cstddef>

#include "core/host_list.h"
#include "core/row_diagnosis.h"

namespace ormeau::ui {

class HostListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HostListModel(const HostList& list, QObject* parent = nullptr);

    // The row's RowLook, as an int.
    static constexpr int kLookRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The list has just gained `count` entries from `first` on / lost one.
    void Appended(std::size_t first, std::size_t count);
    void Removed(std::size_t index);
    // One entry put in at `index` / every row read again.
    void Inserted(std::size_t index);
    void Reset();

    // Rows down to `lastRow` are about to be painted: their diagnosis may
    // need the index by name, built here rather than for a row only measured.
    void PrepareRows(int lastRow);

    // The colours of a row with a mistake and of a comment.
    static QColor WrongColor() { return QColor(0xC0, 0x00, 0x00); }
    static QColor CommentColor() { return QColor(0x80, 0x80, 0x80); }
    // Dark orange: legible on white, and told from red by its mark too.
    static QColor DoubtfulColor() { return QColor(0xB0, 0x58, 0x00); }

private:
    // The diagnosis of `row` (its reasons are UTF-8), kept for the other roles of the same row.
    const RowDiagnosis& DiagnosisOf(std::size_t row) const;
    void Changed();

    const HostList& list_;
    int rows_ = 0;
    mutable ListDiagnosis diagnosis_;
    mutable std::size_t cachedRow_ = static_cast<std::size_t>(-1);
    mutable RowDiagnosis cached_;
};

}  // namespace ormeau::ui
