// The clipboard as another X client reads it: xclip asks the program, which
// owns the clipboard, for the text, as a user pasting into a terminal or an
// editor does. Run by x_clipboard_test.sh on a private Xvfb (Qt's xcb
// platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstring>
#include <string>

#include "core/host_list.h"
#include "platform/qt_desktop.h"
#include "support/fakes.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {
namespace {

// What xclip prints of the clipboard in `target`, the program serving it
// meanwhile from its event loop (a long text goes in several pieces, each
// one asked for in turn).
QByteArray Paste(const QString& target) {
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), target});
    if (!xclip.waitForStarted(10'000)) {
        ADD_FAILURE() << "xclip does not start";
        return {};
    }
    loop.exec();
    EXPECT_EQ(xclip.state(), QProcess::NotRunning) << "xclip did not end";
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput();
}

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

struct PasteCase {
    const char* what;
    std::string text;
    std::string pasted;  // the UTF-8 another program gets
};

// Short and long texts (a long one goes by INCR, in pieces of the X server's
// largest request), UTF-8, and bytes of a single-byte code page, which go out
// as their UTF-8 forms, whichever text target the other program asks for.
TEST(XClipboard, AnotherProgramPastesTheExactBytes) {
    std::string longText;
    for (int i = 0; longText.size() < (std::size_t{40} << 20); ++i) {
        longText +=
            "NameVirtualHost 127.0.0.1\r\n    ServerName site" + std::to_string(i) + ".test\r\n";
    }
    const PasteCase cases[] = {
        {"ascii", "NameVirtualHost 127.0.0.1\r\n", "NameVirtualHost 127.0.0.1\r\n"},
        {"utf8", "DocumentRoot \"/srv/caf\xc3\xa9/\"\r\n",
         "DocumentRoot \"/srv/caf\xc3\xa9/\"\r\n"},
        {"latin1",
         "ServerAdmin w\xe9"
         "bmaster@x.test\r\n",
         "ServerAdmin w\xc3\xa9"
         "bmaster@x.test\r\n"},
        {"40 MB", longText, longText},
    };
    QtDesktop desktop;
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.SetClipboardTextWrittenBy(c.text.size(), [&](char* out) {
            std::memcpy(out, c.text.data(), c.text.size());
            return c.text.size();
        });
        for (const QString& target :
             {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
              QStringLiteral("text/plain")}) {
            SCOPED_TRACE(target.toStdString());
            const QByteArray pasted = Paste(target);
            ASSERT_EQ(pasted.size(), static_cast<qsizetype>(c.pasted.size()));
            EXPECT_TRUE(pasted == Bytes(c.pasted));
        }
    }
    const QByteArray targets = Paste(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("UTF8_STRING\n")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("text/plain;charset=utf-8\n")) << targets.toStdString();
}

// The directives of a long list with every shape of line, made in parts into
// the clipboard's buffer, are what another program pastes, byte for byte;
// a second text replaces the first for it.
TEST(XClipboard, AnotherProgramPastesTheDirectivesOfTheWholeList) {
    const std::string lines[] = {
        "127.0.0.1 site.test",
        "# a comment",
        "::1 ip6-localhost ip6-loopback",
        "127.0.0.300 bad.test",
        "10.0.0.1\tblog.ex.fr",
        "# 127.0.0.1 off.test",
        "",
        "127.0.0.1 www.a.b.c",
        "fe80::1 six.test www.six.test",
    };
    HostList list;
    for (std::size_t i = 0; i < 300'000; ++i) {
        list.push_back(i % 2 ? lines[i % std::size(lines)]
                             : "127.0.0.1 site" + std::to_string(i) + ".test");
    }
    const std::string expected = VirtualHostDirectives(list, "webmaster", "/var/www");
    QtDesktop desktop;
    PutDirectivesOnClipboard(list, "webmaster", "/var/www", desktop, 4);
    const QByteArray pasted = Paste(QStringLiteral("UTF8_STRING"));
    ASSERT_EQ(pasted.size(), static_cast<qsizetype>(expected.size()));
    EXPECT_TRUE(pasted == Bytes(expected));

    HostList one;
    one.push_back("127.0.0.1 example.com");
    PutDirectivesOnClipboard(one, "webmaster", "/var/www", desktop, 0);
    EXPECT_EQ(Paste(QStringLiteral("UTF8_STRING")),
              Bytes(VirtualHostDirectives(one, "webmaster", "/var/www")));
}

}  // namespace
}  // namespace ormeau

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
