// The window with the real launcher and the real failure box: a program that
// fails in its first seconds is reported in the box while the window goes on;
// one that runs on is left alone; the window is never held while it watches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>

#include "core/startup.h"
#include "launch/launch.h"
#include "platform/os_files.h"
#include "platform/process_launcher.h"
#include "platform/qt_desktop.h"
#include "platform/qt_read_waiter.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "ui/main_window.h"

namespace ormeau::ui {
namespace {

using testing::TempDir;

class LaunchWatch : public ::testing::Test {
protected:
    LaunchWatch() : window(state, platform) {
        desktop.SetMainWindow(&window);
        dir.Write("hosts", "127.0.0.1\tlocalhost\n");
        dir.Write("hosts.txt", "127.0.0.1 localhost\r\n");
        // Every box shown is read and closed, from within its own loop.
        boxCloser.setInterval(20);
        QObject::connect(&boxCloser, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible() && box->objectName() == "FailureMessage") {
                    boxes << box->text();
                    windowAliveDuringBox = window.isVisible() || window.isMinimized();
                    minimisedDuringBox = window.isMinimized();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        boxCloser.start();
    }

    // A shell script in the working directory, made executable.
    std::string Script(const std::string& name, const std::string& body) {
        dir.Write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod((dir / name).c_str(), 0755);
        return dir / name;
    }

    void Start(const std::string& editor, const std::string& server, const std::string& proxy) {
        dir.Write("hosts.ini",
                  "[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\n"
                  "Editeur=" +
                      editor + "\r\n\r\n[Serveur]\r\nApache=" + server +
                      "\r\nConf=/etc/apache2/apache2.conf\r\nRoot=/var/www\r\n"
                      "Email=webmaster\r\nAuto=Non\r\n\r\n[Proxy]\r\nProxy=" +
                      proxy + "\r\nremProxy=\r\nIconeProxy=\r\nProxyAuto=Non\r\n");
        StartUp(state, platform, window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Clicks a button and gives how long the click held the window.
    qint64 Click(const char* role) {
        auto* button = testing::FindControl(window, role);
        EXPECT_NE(button, nullptr) << role;
        QElapsedTimer held;
        held.start();
        QTest::mouseClick(button, Qt::LeftButton);
        return held.elapsed();
    }

    bool WaitForBoxes(int count) {
        return QTest::qWaitFor([&] { return boxes.size() >= count; }, 8000);
    }

    TempDir dir;
    QtDesktop desktop;
    QtReadWaiter waiter;
    ProcessLauncher launcher{waiter, std::chrono::milliseconds(2000)};
    testing::FakePlatform<> services{dir.path().string(),
                                     {.desktop = &desktop, .launcher = &launcher}};
    Platform& platform = services.platform;
    AppState state;
    MainWindow window;
    QTimer boxCloser;
    QStringList boxes;
    bool windowAliveDuringBox = false;
    bool minimisedDuringBox = false;
};

TEST_F(LaunchWatch, AServerThatRefusesItsConfigurationIsShownAfterTheWindowIsMinimised) {
    const std::string server =
        Script("serveur",
               "sleep 0.5\necho 'ormeau-apache : configuration refusée' >&2\n"
               "echo \"AH00526: Syntax error on line 3 of /etc/apache2/sites-enabled/"
               "ormeau.conf: Invalid command 'Foo'\" >&2\nexit 78");
    Start(Script("editeur", "exit 0"), server, "");
    const qint64 held = Click("launchServerButton");
    EXPECT_LT(held, 400) << "the click returns while the server's command runs";
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes[0].toStdString(),
              "Erreur 1302 : La configuration d'Apache est refusée\n\"" + server +
                  "\" : code de sortie 78\nAH00526: Syntax error on line 3 of "
                  "/etc/apache2/sites-enabled/ormeau.conf: Invalid command 'Foo'");
    EXPECT_TRUE(windowAliveDuringBox);
    EXPECT_FALSE(minimisedDuringBox) << "the box is shown over the window brought back";
    // Told by a notification too.
    ASSERT_EQ(services.notifications.notices.size(), 1U);
    EXPECT_EQ(services.notifications.notices[0].urgency, Notifications::Urgency::Critical);
    EXPECT_EQ(services.notifications.notices[0].body, boxes[0].toStdString());
    // The window goes on: the next click is served, and reported again.
    window.showNormal();
    Click("launchServerButton");
    ASSERT_TRUE(WaitForBoxes(2));
    EXPECT_EQ(boxes.size(), 2);
}

TEST_F(LaunchWatch, AnEditorAndAProxyThatFailAreEachReportedWithHowTheyEnded) {
    const std::string editor =
        Script("editeur", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");
    const std::string proxy = Script("proxy", "kill -9 $$");
    Start(editor, Script("serveur", "exit 0"), proxy);
    Click("viewHostsButton");
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes[0].toStdString(),
              "Erreur 1301 : Le programme a échoué\n\"" + editor + "\" \"" + (dir / "hosts") +
                  "\" : code de sortie 3\n" + std::string(kEditorAdvice) +
                  "\nxdg-open: no method available for opening '" + (dir / "hosts") + "'");
    Click("proxyCheck");
    ASSERT_TRUE(state.proxyFlag);
    Click("launchServerButton");
    ASSERT_TRUE(WaitForBoxes(2));
    EXPECT_EQ(boxes[1].toStdString(),
              "Erreur 1301 : Le programme a échoué\n\"" + proxy + "\" : arrêté par le signal 9");
    EXPECT_EQ(boxes.size(), 2) << "the server's command ended well: no box for it";
}

TEST_F(LaunchWatch, AProgramStillRunningWhenTheWatchEndsIsLeftAloneButTheServersCommandIsNot) {
    // The proxy still runs when its watch ends: its later failure is not said.
    const std::string proxy = Script("proxy", "echo $$ > '" + (dir / "pid") + "'\nsleep 4\nexit 1");
    Start(Script("editeur", "exit 0"), Script("serveur", "exit 0"), proxy);
    Click("proxyCheck");
    Click("launchServerButton");
    QTest::qWait(3000);
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(dir.Exists("pid"));
    QTest::qWait(2000);  // it ended with a failure, after the watch: nothing is said
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(services.notifications.notices.size(), 1U);
    EXPECT_EQ(services.notifications.notices[0].summary, "Apache est lancé");

    // The server's command is watched to its end, however long it takes (a
    // password to type): its failure after the first seconds is said.
    window.showNormal();
    Click("proxyCheck");
    const std::string server = Script("serveur", "sleep 3\necho 'Job failed.' >&2\nexit 1");
    state.settings.serverProgram = server;
    Click("launchServerButton");
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes[0].toStdString(), "Erreur 1301 : Le programme a échoué\n\"" + server +
                                          "\" : code de sortie 1\nJob failed.");
    EXPECT_FALSE(minimisedDuringBox);
    ASSERT_EQ(services.notifications.notices.size(), 2U);
    EXPECT_EQ(services.notifications.notices[1].urgency, Notifications::Urgency::Critical);
}

}  // namespace
}  // namespace ormeau::ui
