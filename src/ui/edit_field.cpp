#include "ui/edit_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "core/failure_reporting.h"
#include "platform/qt_text.h"

namespace ormeau::ui {

namespace {

qsizetype FirstLineEnd(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') return i;
    }
    return -1;
}

}  // namespace

EditField::EditField(QLineEdit* field, std::string& text, Desktop& desktop, QObject* parent)
    : QObject(parent), field_(field), text_(text), desktop_(desktop) {
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& now) { RunReported(desktop_, [&] { Edited(now); }); });
    field_->installEventFilter(this);
}

void EditField::Show() {
    ShowAt(-1);
}

void EditField::ShowAt(qsizetype cursor) {
    shown_ = StartOf(text_);
    display_ = shown_.text;
    if (shown_.cut) display_ += QChar(kElision);
    field_->setText(display_);
    if (cursor >= 0) field_->setCursorPosition(static_cast<int>(std::min(cursor, display_.size())));
}

void EditField::Edited(const QString& now) {
    // The change: display_[from, oldEnd) became now[from, newEnd). The text
    // after the cursor is taken as unchanged when it is, since a paste or a
    // keystroke leaves the cursor after what it brought.
    const QString& old = display_;
    const qsizetype cursor0 = std::clamp<qsizetype>(field_->cursorPosition(), 0, now.size());
    qsizetype same = now.size() - cursor0;
    if (same > old.size() || QStringView(old).right(same) != QStringView(now).mid(cursor0)) {
        same = 0;
        const qsizetype shorter = std::min(old.size(), now.size());
        while (same < shorter && old[old.size() - 1 - same] == now[now.size() - 1 - same]) ++same;
    }
    const qsizetype limit = std::min(old.size(), now.size()) - same;
    qsizetype from = 0;
    while (from < limit && old[from] == now[from]) ++from;
    const qsizetype oldEnd = old.size() - same;
    QString brought = now.mid(from, now.size() - same - from);
    const qsizetype lineEnd = FirstLineEnd(brought);
    if (lineEnd >= 0) brought.truncate(lineEnd);
    // What the field shows is right as it is unless a line end was cut.
    Apply(from, oldEnd, brought, lineEnd < 0 ? &now : nullptr);
}

bool EditField::eventFilter(QObject* watched, QEvent* event) {
    // A long paste goes straight to the text: the field would otherwise
    // keep an undo step for each of its characters and shape it whole.
    if (watched == field_ && event->type() == QEvent::KeyPress && !field_->isReadOnly() &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        bool taken = false;
        RunReported(desktop_, [&] { taken = TakePaste(); });
        if (taken) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool EditField::TakePaste() {
    QString pasted = QGuiApplication::clipboard()->text();
    const qsizetype lineEnd = FirstLineEnd(pasted);
    if (lineEnd >= 0) pasted.truncate(lineEnd);
    if (pasted.size() <= static_cast<qsizetype>(kShownBytes)) return false;
    qsizetype from = field_->cursorPosition();
    qsizetype to = from;
    if (field_->hasSelectedText()) {
        from = field_->selectionStart();
        to = field_->selectionEnd();
    }
    Apply(from, to, pasted, nullptr);
    return true;
}

void EditField::Apply(qsizetype from, qsizetype oldEnd, const QString& brought,
                      const QString* shownNow) {
    const qsizetype cursor = from + brought.size();
    if (!shown_.cut) {
        if (shownNow != nullptr) {
            display_ = *shownNow;
        } else {
            display_ = display_.left(from) + brought + display_.mid(oldEnd);
        }
        text_ = FromDisplay(display_);
        shown_ = ShownText{display_, text_.size(), false, false};
        if (text_.size() > kShownBytes) {
            ShowAt(cursor);  // grown long: show its start
        } else if (shownNow == nullptr) {
            field_->setText(display_);
            field_->setCursorPosition(static_cast<int>(cursor));
        }
        return;
    }

    const qsizetype start = shown_.text.size();  // the mark stands at `start`
    if (oldEnd <= start) {
        // Within the start: the bytes change in place, the rest stays.
        const std::size_t a = BytesOfChars(shown_, from);
        const std::size_t b = BytesOfChars(shown_, oldEnd);
        text_.replace(a, b - a, FromDisplay(brought));
    } else if (from > start) {
        // After the mark: appended to the whole text.
        text_ += FromDisplay(brought);
    } else {
        // The mark is gone, and with it what it stood for.
        text_.resize(BytesOfChars(shown_, from));
        text_ += FromDisplay(brought);
    }
    ShowAt(from > start ? -1 : cursor);
}

}  // namespace ormeau::ui
