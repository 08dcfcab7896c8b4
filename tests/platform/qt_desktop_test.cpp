// The clipboard as other programs read it: the same bytes whether the text is
// UTF-8 or in a single-byte code page, and whichever way it was put there.
#include "platform/qt_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <cstring>

#include "platform/qt_text.h"

namespace ormeau {
namespace {

struct ClipboardCase {
    const char* what;
    std::string text;
};

class Clipboard : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(Clipboard, HoldsTheTextAsShownInUtf8) {
    const std::string& text = GetParam().text;
    // What a QString of the shown text gives, as the clipboard always held.
    const QString shown = ToDisplay(text);
    const QByteArray expected = shown.toUtf8();
    QtDesktop desktop;
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "from a string" : "written into the clipboard's buffer");
        QGuiApplication::clipboard()->clear();
        if (way == 0) {
            desktop.SetClipboardText(text);
        } else {
            desktop.SetClipboardTextWrittenBy(text.size() + 40, [&](char* out) {
                if (!text.empty()) std::memcpy(out, text.data(), text.size());
                return text.size();
            });
        }
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->formats(), (QStringList{QStringLiteral("text/plain"),
                                                QStringLiteral("text/plain;charset=utf-8")}));
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), expected);
        EXPECT_EQ(data->data(QStringLiteral("text/plain;charset=utf-8")), expected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    }
}

// A text long enough to be looked through in parts, with one byte from 0x80
// on in each place a part can end or start: it is converted as a whole.
TEST(ClipboardLongText, AByteAboveAsciiAnywhereIsFound) {
    QtDesktop desktop;
    const std::size_t size = (std::size_t{8} << 20) + 13;
    for (const std::size_t at : {std::size_t{0}, size / 4 - 1, size / 4, size / 2, size - 1}) {
        SCOPED_TRACE(at);
        std::string text(size, 'a');
        text[at] = '\xe9';
        desktop.SetClipboardText(text);
        const QByteArray held =
            QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
        ASSERT_EQ(held.size(), static_cast<qsizetype>(size + 1));
        EXPECT_EQ(held.mid(static_cast<qsizetype>(at), 2), QByteArray("\xc3\xa9"));
        EXPECT_EQ(held.count('a'), static_cast<qsizetype>(size - 1));
    }
}

// The text put there last goes before the next one is made, so that the two
// are never held at once, but never from under a paste that still reads it;
// a text another program put there since stays until the new one replaces
// it.
TEST(ClipboardText, TheLastTextGoesBeforeTheNextIsMadeAndOnlyThatOne) {
    QtDesktop desktop;
    desktop.SetClipboardText("first");
    QPointer<const QMimeData> first = QGuiApplication::clipboard()->mimeData();
    ASSERT_FALSE(first.isNull());
    desktop.SetClipboardTextWrittenBy(6, [&](char* out) {
        EXPECT_TRUE(first.isNull()) << "the last text is still held";
        std::memcpy(out, "second", 6);
        return std::size_t{6};
    });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second"));

    // A paste under way (Qt's X11 clipboard sends a long text in pieces from
    // its own reference to the bytes) reads the last text to its end: the
    // next one is made elsewhere.
    const QByteArray pasting =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    desktop.SetClipboardTextWrittenBy(6, [&](char* out) {
        std::memcpy(out, "third!", 6);
        return std::size_t{6};
    });
    EXPECT_EQ(pasting, QByteArray("second"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("third!"));

    QGuiApplication::clipboard()->setText(QStringLiteral("another program's"));
    desktop.SetClipboardTextWrittenBy(6, [&](char* out) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("another program's"));
        std::memcpy(out, "fourth", 6);
        return std::size_t{6};
    });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fourth"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Clipboard,
    ::testing::Values(ClipboardCase{"empty", ""},
                      ClipboardCase{"ascii", "NameVirtualHost 127.0.0.1\r\n"},
                      ClipboardCase{"utf8", "ServerName caf\xc3\xa9.local\r\n\xe2\x9c\x93"},
                      ClipboardCase{"latin1", "ServerName caf\xe9.local\r\n\xff\x80"},
                      ClipboardCase{"truncated utf8", "caf\xc3"},
                      ClipboardCase{"nul", std::string("a\0b", 3)}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) c = c == ' ' ? '_' : c;
        return name;
    });

TEST(Progress, ABarSaysHowManyOfHowManyOverTheWindowAndAnnulerStopsTheWork) {
    QWidget window;
    window.show();
    QtDesktop desktop(&window);
    // The first moments of the work show nothing.
    EXPECT_TRUE(desktop.ShowProgress("Certificats des sites", 0, 40));
    EXPECT_EQ(window.findChild<QProgressDialog*>("Progression"), nullptr);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(desktop.ShowProgress("Certificats des sites", 12, 40));
    auto* dialog = window.findChild<QProgressDialog*>("Progression");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* bar = dialog->findChild<QProgressBar*>("BarreProgression");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("12 sur 40"));
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Annuler")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(desktop.ShowProgress("Certificats des sites", 13, 40));
    desktop.EndProgress();
    EXPECT_EQ(window.findChild<QProgressDialog*>("Progression"), nullptr);
    // The next work starts afresh.
    EXPECT_TRUE(desktop.ShowProgress("Certificats des sites", 0, 2));
    desktop.EndProgress();
}

}  // namespace
}  // namespace ormeau

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
