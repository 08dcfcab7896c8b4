#include "ui/host_list_model.h"

#include "ui/shown_text.h"

namespace ormeau::ui {

HostListModel::HostListModel(const HostList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), rows_(static_cast<int>(list.size())) {}

int HostListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant HostListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= list_.size()) return {};
    return RowText(list_[row]);
}

void HostListModel::Appended(std::size_t first, std::size_t count) {
    if (count == 0) return;
    // Entries are only ever appended after the rows the model has shown.
    Q_ASSERT(first == static_cast<std::size_t>(rows_));
    Q_UNUSED(first);
    beginInsertRows({}, rows_, rows_ + static_cast<int>(count) - 1);
    rows_ += static_cast<int>(count);
    endInsertRows();
}

void HostListModel::Removed(std::size_t index) {
    const int row = static_cast<int>(index);
    if (row < 0 || row >= rows_) return;
    beginRemoveRows({}, row, row);
    --rows_;
    endRemoveRows();
}

void HostListModel::Inserted(std::size_t index) {
    const int row = static_cast<int>(index);
    if (row < 0 || row > rows_) return;
    beginInsertRows({}, row, row);
    ++rows_;
    endInsertRows();
}

void HostListModel::Reset() {
    beginResetModel();
    rows_ = static_cast<int>(list_.size());
    endResetModel();
}

}  // namespace ormeau::ui
