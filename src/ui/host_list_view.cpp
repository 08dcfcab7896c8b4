#include "ui/host_list_view.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>
#include <algorithm>

#include "ui/host_list_model.h"

namespace ormeau::ui {

HostListView::HostListView(QWidget* parent) : FixedRowListView(parent) {}

void HostListView::paintEvent(QPaintEvent* event) {
    // The rows about to be painted get what their diagnosis needs first.
    if (auto* rows = qobject_cast<HostListModel*>(model())) {
        const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
        rows->PrepareRows(last.isValid() ? last.row() : rows->rowCount() - 1);
    }
    FixedRowListView::paintEvent(event);
}

bool HostListView::viewportEvent(QEvent* event) {
    // A row that has nothing to say shows no tooltip, not the list's own:
    // that one is for the list's empty part.
    if (event->type() == QEvent::ToolTip) {
        const QModelIndex index = indexAt(static_cast<QHelpEvent*>(event)->pos());
        if (index.isValid() && index.data(Qt::ToolTipRole).toString().isEmpty()) {
            QToolTip::hideText();
            event->accept();
            return true;
        }
    }
    const bool handled = FixedRowListView::viewportEvent(event);
    if (event->type() == QEvent::ToolTip && QToolTip::isVisible()) {
        const QString text = QToolTip::text();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) top->setWindowTitle(text);
        }
    }
    return handled;
}

bool HostListView::RepeatsLastPress(const QPoint& pos, quint64 time) {
    const int interval = std::max(QApplication::doubleClickInterval(), kMinRepeatInterval);
    const int distance = std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 1);
    const bool repeats = hadPress_ && time >= lastPressTime_ &&
                         time - lastPressTime_ < static_cast<quint64>(interval) &&
                         (pos - lastPressPos_).manhattanLength() <= distance;
    hadPress_ = true;
    lastPressTime_ = time;
    lastPressPos_ = pos;
    return repeats;
}

void HostListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    ownGesture_ = true;
    event->accept();
    const QPoint pos = event->position().toPoint();
    if (RepeatsLastPress(pos, event->timestamp())) return;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    setCurrentIndex(index);
    emit EntryChosen(index.row());
}

void HostListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // Part of the gesture whose first press has taken its entry; it counts as
    // a press for the gestures that follow.
    ownGesture_ = true;
    event->accept();
    RepeatsLastPress(event->position().toPoint(), event->timestamp());
}

void HostListView::mouseMoveEvent(QMouseEvent* event) {
    if (ownGesture_ && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void HostListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ownGesture_) {
        ownGesture_ = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void HostListView::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool takes = (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
                       modifiers == Qt::NoModifier;
    if (!takes) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Holding the key down is one gesture: its repeats take nothing more.
    if (event->isAutoRepeat()) return;
    QModelIndex index;
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (!selected.isEmpty()) {
        index = selected.front();
    } else {
        index = currentIndex();  // the row with the focus frame
    }
    if (index.isValid()) emit EntryChosen(index.row());
}

}  // namespace ormeau::ui
