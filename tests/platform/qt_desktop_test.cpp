// The clipboard as other programs read it: the same bytes whether the text is
// UTF-8 or in a single-byte code page, and whichever way it was put there.
#include "platform/qt_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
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
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), expected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    }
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

}  // namespace
}  // namespace ormeau

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
