#include "platform/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUtf8StringView>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/parallel.h"
#include "platform/qt_text.h"

namespace ormeau {

namespace {
const QString kTitle = QStringLiteral("ORMEAU");

// Texts this long are looked through for bytes from 0x80 on in parts at once.
constexpr qsizetype kLongText = qsizetype{8} << 20;

// Whether `bytes` holds only ASCII: the text of directives always does but
// for what Email and Root bring.
bool IsAscii(const QByteArray& bytes) {
    // Eight bytes at a time: the compiler leaves a loop over bytes as it is.
    const auto asciiIn = [](const char* from, const char* to) {
        std::uint64_t high = 0;
        for (; to - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            high |= word;
        }
        for (; from != to; ++from) high |= static_cast<unsigned char>(*from);
        return (high & 0x8080808080808080U) == 0;
    };
    const char* data = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    if (bytes.size() < kLongText) return asciiIn(data, data + size);
    const std::size_t parts = ParallelParts();
    std::vector<char> ascii(parts, 0);
    RunInParallel(parts, [&](std::size_t k) {
        ascii[k] = asciiIn(data + size * k / parts, data + size * (k + 1) / parts);
    });
    return std::all_of(ascii.begin(), ascii.end(), [](char a) { return a != 0; });
}

// The clipboard holds text as UTF-8. Bytes that are not valid UTF-8 are text
// in a single-byte code page and are shown as Latin-1 (see ToDisplay), so
// each byte from 0x80 on becomes its two-byte UTF-8 form, in place, from the
// end backwards.
void MakeUtf8(QByteArray& bytes) {
    if (IsAscii(bytes) || QUtf8StringView(bytes.constData(), bytes.size()).isValidUtf8()) return;
    const qsizetype size = bytes.size();
    const qsizetype high = std::count_if(
        bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    bytes.resize(size + high);
    char* data = bytes.data();
    for (qsizetype from = size - 1, to = size + high - 1; from >= 0; --from) {
        const auto c = static_cast<unsigned char>(data[from]);
        if (c < 0x80) {
            data[to--] = static_cast<char>(c);
        } else {
            data[to--] = static_cast<char>(0x80 | (c & 0x3F));
            data[to--] = static_cast<char>(0xC0 | (c >> 6));
        }
    }
}

// Eats what the user does with the mouse, the keyboard or the window's close
// button; painting, timers and everything else go through.
class InputFilter final : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::TabletMove:
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
            case QEvent::Close:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

QtDesktop::QtDesktop(QWidget* mainWindow) : mainWindow_(mainWindow) {}

QtDesktop::~QtDesktop() {
    if (inputFilter_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(inputFilter_.get());
    }
}

void QtDesktop::BeginDroppingInput() {
    if (droppingDepth_++ != 0 || !QCoreApplication::instance()) return;
    if (!inputFilter_) inputFilter_ = std::make_unique<InputFilter>();
    QCoreApplication::instance()->installEventFilter(inputFilter_.get());
}

void QtDesktop::EndDroppingInput() {
    if (droppingDepth_ == 0 || --droppingDepth_ != 0 || !QCoreApplication::instance()) return;
    // What the user did up to now reaches the filter, and goes no further:
    // the events Qt holds, then those the window system still had.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::sync();
    } else {
        QCoreApplication::processEvents();
    }
    QCoreApplication::instance()->removeEventFilter(inputFilter_.get());
}

bool QtDesktop::ShowProgress(const std::string& what, std::size_t done, std::size_t total) {
    if (!progressSince_.isValid()) {
        progressSince_.start();
        progressCancelled_ = false;
    }
    if (!progress_ && progressSince_.elapsed() >= 200 && mainWindow_) {
        progress_ = std::make_unique<QProgressDialog>(mainWindow_);
        progress_->setObjectName(QStringLiteral("Progression"));
        progress_->setWindowTitle(kTitle);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setCancelButtonText(QStringLiteral("Annuler"));
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("BarreProgression"));
        bar->setFormat(QStringLiteral("%v sur %m"));
        bar->setTextVisible(true);
        progress_->setBar(bar);
        QObject::connect(progress_.get(), &QProgressDialog::canceled,
                         [this] { progressCancelled_ = true; });
        progress_->show();
    }
    if (progress_) {
        progress_->setLabelText(ToDisplay(what));
        progress_->setMaximum(static_cast<int>(std::min<std::size_t>(total, INT_MAX)));
        progress_->setValue(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
    }
    // The dialog takes its clicks; the window under it, modal, none.
    QCoreApplication::processEvents(progress_ ? QEventLoop::AllEvents
                                              : QEventLoop::ExcludeUserInputEvents);
    return !progressCancelled_;
}

void QtDesktop::EndProgress() {
    progress_.reset();
    progressSince_.invalidate();
    progressCancelled_ = false;
}

std::size_t QtDesktop::Ask(const std::string& question, const std::vector<std::string>& buttons,
                           std::size_t escape) {
    QMessageBox box(QMessageBox::Question, kTitle, ToDisplay(question), QMessageBox::NoButton,
                    mainWindow_);
    box.setObjectName(QStringLiteral("Question"));
    std::vector<QPushButton*> made;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto role = i == escape ? QMessageBox::RejectRole
                          : i == 0    ? QMessageBox::YesRole
                                      : QMessageBox::NoRole;
        made.push_back(box.addButton(ToDisplay(buttons[i]), role));
    }
    if (!made.empty()) box.setDefaultButton(made.front());
    if (escape < made.size()) box.setEscapeButton(made[escape]);
    box.exec();
    const auto it = std::find(made.begin(), made.end(), box.clickedButton());
    return it == made.end() ? escape : static_cast<std::size_t>(it - made.begin());
}

void QtDesktop::SetClipboardText(const std::string& text) {
    QByteArray bytes = TakeClipboardBuffer();
    bytes.resize(static_cast<qsizetype>(text.size()));
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
    SetClipboardBytes(std::move(bytes));
}

void QtDesktop::SetClipboardTextWrittenBy(std::size_t bound,
                                          const std::function<std::size_t(char*)>& write) {
    QByteArray bytes = TakeClipboardBuffer();
    bytes.resize(static_cast<qsizetype>(bound));
    bytes.resize(static_cast<qsizetype>(write(bytes.data())));
    SetClipboardBytes(std::move(bytes));
}

QByteArray QtDesktop::TakeClipboardBuffer() {
    // While the clipboard still holds the text put there last (no other
    // program took it since, which deletes it), that text goes before the
    // new one is made, so that the two are never held at once, and its
    // buffer, its pages already the program's, takes the new text. A paste
    // still under way keeps its own reference to the bytes until it ends:
    // then they are left to it.
    if (!clipboardText_) return {};
    QByteArray held = clipboardText_->data(QStringLiteral("text/plain"));
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    if (!held.isDetached()) return {};
    return held;
}

// Gives the clipboard the bytes themselves: the text is neither converted to
// UTF-16 nor copied. They are served as "text/plain" (which the X11
// clipboard also offers as UTF8_STRING) and as "text/plain;charset=utf-8",
// which Wayland's clients ask for and which Qt serves without going through
// a QString.
void QtDesktop::SetClipboardBytes(QByteArray bytes) {
    MakeUtf8(bytes);
    bytes.squeeze();
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), bytes);
    data->setData(QStringLiteral("text/plain;charset=utf-8"), bytes);
    bytes = QByteArray();
    clipboardText_ = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtDesktop::KeepWindowPainted() {
    // While input is dropped, every event is taken now, the input ones by the
    // filter: input left waiting in the window system's queue would reach
    // the window after the wait.
    QCoreApplication::processEvents(droppingDepth_ > 0 ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
}

void QtDesktop::ShowInfoMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Information, kTitle, ToDisplay(text), QMessageBox::Ok,
                    mainWindow_);
    box.setObjectName(QStringLiteral("InfoMessage"));
    box.exec();
}

void QtDesktop::ShowFailure(const Failure& failure) {
    if (mainWindow_ && mainWindow_->isMinimized()) BringMainWindowBack();
    QMessageBox box(QMessageBox::Critical, kTitle, ToDisplay(failure.Describe()), QMessageBox::Ok,
                    mainWindow_);
    box.setObjectName(QStringLiteral("FailureMessage"));
    box.exec();
}

void QtDesktop::SetBusyCursor(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void QtDesktop::MinimiseMainWindow() {
    if (mainWindow_) mainWindow_->showMinimized();
}

void QtDesktop::BringMainWindowBack() {
    if (!mainWindow_ || !mainWindow_->isVisible()) return;
    mainWindow_->setWindowState((mainWindow_->windowState() & ~Qt::WindowMinimized) |
                                Qt::WindowActive);
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void QtDesktop::UnloadMainWindow() {
    if (mainWindow_) mainWindow_->close();
}

}  // namespace ormeau
