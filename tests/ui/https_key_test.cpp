// Ctrl+H in the window runs the check of the local HTTPS certificate's
// trust, and its outcome shows in the window's boxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QShortcut>
#include <QTest>

#include "core/startup.h"
#include "support/fake_https.h"
#include "support/fakes.h"
#include "ui/main_window.h"

namespace ormeau::ui {
namespace {

using ::testing::ElementsAre;
using testing::FakeHttpsTrust;
using testing::FakePlatform;
using testing::TempDir;

struct Window {
    Window() : fake(dir.path().string()), window(state, fake.platform) {
        fake.platform.https = &https;
        dir.Write("hosts.ini", "[General]\r\nFichier=hosts.txt\r\n[Serveur]\r\nAuto=Non\r\n");
        dir.Write("hosts.txt", "127.0.0.1 www.alpha.test\r\n");
        StartUp(state, fake.platform, window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
    }
    TempDir dir;
    FakePlatform<> fake;
    FakeHttpsTrust https;
    AppState state;
    MainWindow window;
};

TEST(HttpsKey, CtrlHChecksAndSaysWhatDoesNotTrustTheCertificate) {
    Window w;
    ASSERT_NE(w.window.findChild<QShortcut*>("httpsCheck"), nullptr);
    QTest::keyClick(&w.window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_THAT(w.https.calls, ElementsAre("check", "probe"));
    EXPECT_EQ(w.https.probed.at(0).names, std::vector<std::string>{"www.alpha.test"});
    EXPECT_EQ(w.fake.desktop.infoMessages.size(), 1u);

    w.https.untrusting = {
        "Chromium : le certificat local n'est pas reconnu ; fermez Chromium puis "
        "cliquez sur « Lancer Apache... »"};
    QTest::keyClick(&w.window, Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(w.fake.desktop.failures.size(), 1u);
    EXPECT_EQ(w.fake.desktop.failures[0].number(), failure::kHttpsNotTrusted);
    EXPECT_EQ(w.fake.desktop.failures[0].subject(), w.https.untrusting[0]);
    // H alone types into the field that has the focus, and checks nothing.
    QTest::keyClick(&w.window, Qt::Key_H);
    EXPECT_EQ(w.https.calls.size(), 4u);
}

}  // namespace
}  // namespace ormeau::ui
