// An edit field bound to one text of the core.
//
// Every change the user makes (typing, pasting, dropping, undoing) reaches
// the core's text; a text the core sets shows at once. No line end ever gets
// in: a change that brings CR or LF keeps what it brings up to its first line
// end and drops the rest of what it brings, so that a pasted text never adds
// a second line to an entry. Every other character stays as typed.
//
// A long text shows only its start, followed by an elision mark, so that the
// field never shapes it whole; the core keeps every byte. An edit within the
// start changes those bytes in place, text typed after the mark is appended,
// and an edit that takes the mark away leaves the text as the field shows it.
// A long paste by the keyboard goes to the core's text without the field
// ever holding it whole.
#pragma once

#include <QObject>
#include <string>

#include "core/services/desktop.h"
#include "ui/text_start.h"

class QLineEdit;

namespace ormeau::ui {

class EditField final : public QObject {
    Q_OBJECT
public:
    // A failure in an edit (memory running out) is shown through `desktop`;
    // none reaches the event loop.
    EditField(QLineEdit* field, std::string& text, Desktop& desktop, QObject* parent = nullptr);

    // Shows the core's text, after the core has set it.
    void Show();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Edited(const QString& now);
    // A long paste by the keyboard, taken into the text; false for a short
    // one, which the field takes as usual.
    bool TakePaste();
    // display_[from, oldEnd) becomes `brought`, which holds no line end;
    // `shownNow` is what the field shows already, or null when it must be set.
    void Apply(qsizetype from, qsizetype oldEnd, const QString& brought, const QString* shownNow);
    void ShowAt(qsizetype cursor);

    QLineEdit* field_;
    std::string& text_;
    Desktop& desktop_;
    ShownText shown_;
    QString display_;  // what the field shows, as last set or edited
};

}  // namespace ormeau::ui
