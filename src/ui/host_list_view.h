// The list control: a list view in which one gesture takes at most one entry.
//
// A left press on a row takes it (the row leaves the list at once, and the
// next one moves up under the pointer). The presses that follow it at the
// same place within the double-click time belong to the same gesture: they,
// their double-click event and their releases take nothing, so a
// double-click never takes the row that moved up. With the keyboard, Enter
// takes the selected row, Space switches it off or on, Delete asks to remove
// it; the arrow keys only move the selection.
//
// The window of a row's tooltip (what is wrong with the row) bears its text
// as its title, for accessibility tools and for tests that look at the
// screen's windows.
#pragma once

#include <QPoint>

#include "ui/fixed_row_list_view.h"

namespace ormeau::ui {

class HostListView final : public FixedRowListView {
    Q_OBJECT
public:
    explicit HostListView(QWidget* parent = nullptr);

    // The shortest time, in milliseconds, during which a second press at the
    // same place still belongs to the first: the desktop's double-click time,
    // but never less than this floor, since a second entry taken by mistake
    // costs more than a click repeated.
    static constexpr int kMinRepeatInterval = 500;

signals:
    // The user chose the entry of `row` (from 0) to take back for editing.
    void EntryChosen(int row);
    // Space on the selected row: switch it off or on.
    void EntrySwitchAsked(int row);
    // Delete on the selected row: remove it, once the user agrees.
    void EntryRemoveAsked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Does a press at `pos`, at `time`, repeat the previous one? Records it.
    bool RepeatsLastPress(const QPoint& pos, quint64 time);

    bool hadPress_ = false;
    quint64 lastPressTime_ = 0;
    QPoint lastPressPos_;
    // The left button went down in a gesture that this view handles itself.
    bool ownGesture_ = false;
};

}  // namespace ormeau::ui
