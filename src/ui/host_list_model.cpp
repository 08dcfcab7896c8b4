/*
 * Presents the host list to a Qt view as rows with a text, a colour, a tooltip and a look. The
 * last three come from DiagnosisOf, which keeps the latest row's result. The row count is held in
 * rows_, because the list has already changed when Appended, Removed or Inserted runs, while Qt
 * expects the count to change between the begin and end calls. These methods update the diagnosis
 * before announcing the change, since a view may read rows right afterwards.
 */
#include "ui/host_list_model.h"

#include "ui/text_start.h"

namespace ormeau::ui {

HostListModel::HostListModel(const HostList& list, QObject* parent)
    : QAbstractListModel(parent),
      list_(list),
      rows_(static_cast<int>(list.size())),
      diagnosis_(list) {}

int HostListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant HostListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    // An index can fit rows_ yet lie past the list's end, between an entry's removal from the list
    // and the call to Removed.
    if (row >= list_.size()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return RowText(list_[row]);
        case Qt::ForegroundRole:
            switch (DiagnosisOf(row).look) {
                case RowLook::Wrong:
                    return WrongColor();
                case RowLook::Doubtful:
                    return DoubtfulColor();
                case RowLook::Comment:
                case RowLook::SwitchedOff:
                    return CommentColor();
                case RowLook::Plain:
                    return {};
            }
            return {};
        case kLookRole:
            return static_cast<int>(DiagnosisOf(row).look);
        case Qt::ToolTipRole: {
            const std::string& reasons = DiagnosisOf(row).reasons;
            if (reasons.empty()) return {};
            return QString::fromUtf8(reasons.data(), static_cast<qsizetype>(reasons.size()));
        }
        default:
            return {};
    }
}

const RowDiagnosis& HostListModel::DiagnosisOf(std::size_t row) const {
    // The returned reference is to the single cached result, so a call for another row overwrites
    // it.
    if (row != cachedRow_) {
        cached_ = diagnosis_.Diagnose(row, ListDiagnosis::IndexUse::OnlyWhenBuilt);
        cachedRow_ = row;
    }
    return cached_;
}

void HostListModel::PrepareRows(int lastRow) {
    if (lastRow >= 0 && diagnosis_.PrepareFor(static_cast<std::size_t>(lastRow))) Changed();
}

void HostListModel::Changed() {
    // The largest size_t matches no row, so the next DiagnosisOf call diagnoses afresh.
    cachedRow_ = static_cast<std::size_t>(-1);
}

void HostListModel::Appended(std::size_t first, std::size_t count) {
    if (count == 0) return;
    // Entries are only ever appended after the rows the model has shown.
    Q_ASSERT(first == static_cast<std::size_t>(rows_));
    Q_UNUSED(first);
    Changed();
    diagnosis_.Appended(first, count);
    // Qt takes an inclusive last row: 3 entries added to 5 rows are announced as 5 to 7.
    beginInsertRows({}, rows_, rows_ + static_cast<int>(count) - 1);
    rows_ += static_cast<int>(count);
    endInsertRows();
}

void HostListModel::Removed(std::size_t index) {
    const int row = static_cast<int>(index);
    if (row < 0 || row >= rows_) return;
    Changed();
    diagnosis_.Removed(index);
    beginRemoveRows({}, row, row);
    --rows_;
    endRemoveRows();
}

void HostListModel::Inserted(std::size_t index) {
    const int row = static_cast<int>(index);
    if (row < 0 || row > rows_) return;
    Changed();
    diagnosis_.Inserted(index);
    beginInsertRows({}, row, row);
    ++rows_;
    endInsertRows();
}

void HostListModel::Reset() {
    beginResetModel();
    Changed();
    diagnosis_.Reset();
    rows_ = static_cast<int>(list_.size());
    endResetModel();
}

}  // namespace ormeau::ui
