// The list control's model: a view over the host list, so that rows are
// produced only when shown, whatever the number of entries.
#pragma once

#include <QAbstractListModel>

#include "core/host_list.h"

namespace ormeau::ui {

class HostListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HostListModel(const HostList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The list has just gained `count` entries from `first` on / lost one.
    void Appended(std::size_t first, std::size_t count);
    void Removed(std::size_t index);
    // One entry put in at `index`; every row read again.
    void Inserted(std::size_t index);
    void Reset();

private:
    const HostList& list_;
    int rows_ = 0;
};

}  // namespace ormeau::ui
