#include "core/settings.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FaultyFileService;
using testing::TempDir;

// Starts from a fresh Settings, so a field the content does not set comes back with its default;
// the cases expecting "hosts.txt" for Fichier rely on this. The result is returned by value and
// outlives the temporary directory.
Settings Read(const std::string& content) {
    TempDir dir;
    dir.Write("hosts.ini", content);
    OsFileService files(dir.path().string());
    Settings s;
    ReadSettings(s, files);
    return s;
}

TEST(ReadSettings, ReadsEveryKeyWhereverItStands) {
    const Settings s = Read(
        "[General]\r\nFichier=liste.txt\r\nDefaut=127.0.0.1 "
        "localhost\r\nEditeur=/usr/bin/ed\r\n\r\n"
        "[Serveur]\r\nApache=/usr/sbin/apache2\r\nConf=/etc/apache2/"
        "apache2.conf\r\nRoot=C:\\www\\\r\n"
        "Email=webmaster\r\nAuto=Oui\r\n\r\n[Proxy]\r\nProxy=/usr/bin/proxy\r\nremProxy=libre\r\n"
        "IconeProxy=proxy.ico\r\nProxyAuto=Non\r\n");
    EXPECT_EQ(s.listFile, "liste.txt");
    EXPECT_EQ(s.defaultLine, "127.0.0.1 localhost");
    EXPECT_EQ(s.editor, "/usr/bin/ed");
    EXPECT_EQ(s.serverProgram, "/usr/sbin/apache2");
    EXPECT_EQ(s.serverConfig, "/etc/apache2/apache2.conf");
    EXPECT_EQ(s.sitesRoot, "C:\\www\\");
    EXPECT_EQ(s.serverAdmin, "webmaster");
    EXPECT_EQ(s.autoLoad, "Oui");
    EXPECT_EQ(s.proxyProgram, "/usr/bin/proxy");
    EXPECT_EQ(s.proxyRemark, "libre");
    EXPECT_EQ(s.proxyIcon, "proxy.ico");
    EXPECT_EQ(s.proxyWithServer, "Non");
}

TEST(ReadSettings, LineRules) {
    struct Case {
        const char* what;
        std::string content;
        std::string Settings::*field;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"padded lower-case key and value", "  fichier  =  /srv/liste.txt  \r\n",
         &Settings::listFile, "/srv/liste.txt"},
        {"value holding =", "Root=C:\\a=b\\\r\n", &Settings::sitesRoot, "C:\\a=b\\"},
        {"later line wins", "Editeur=a\r\nEditeur=b\r\n", &Settings::editor, "b"},
        {"tab before = is not trimmed", "Editeur\t=x\r\n", &Settings::editor, ""},
        {"tab in value stays", "Email=\tw\t\r\n", &Settings::serverAdmin, "\tw\t"},
        {"empty key ignored", "=x\r\nEmail=y\r\n", &Settings::serverAdmin, "y"},
        {"unknown key ignored", "Inconnu=x\r\n", &Settings::serverAdmin, ""},
        {"LF line ends", "Email=a\nAuto=oui\n", &Settings::autoLoad, "oui"},
        {"lone CR line ends", "Email=a\rConf=c\r", &Settings::serverConfig, "c"},
        {"only [General]", "[General]", &Settings::listFile, "hosts.txt"},
        {"no = at all", "rien du tout\r\n\r\n", &Settings::listFile, "hosts.txt"},
        {"NUL bytes kept", std::string("Email=a\0b\r\n", 11), &Settings::serverAdmin,
         std::string("a\0b", 3)},
        {"8-bit bytes kept", "remProxy=caf\xe9 \xff\r\n", &Settings::proxyRemark, "caf\xe9 \xff"},
        {"1 MB value", "Email=" + std::string(1 << 20, 'm') + "\r\nAuto=Oui\r\n",
         &Settings::autoLoad, "Oui"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.content).*c.field, c.expected) << c.what;
}

TEST(ReadSettings, MissingFileFails) {
    TempDir dir;
    OsFileService files(dir.path().string());
    Settings s;
    // Caught by hand because EXPECT_THROW checks only the type, and the number and subject matter
    // here too.
    try {
        ReadSettings(s, files);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kFileNotFound);
        EXPECT_EQ(f.subject(), "hosts.ini");
    }
}

TEST(ReadSettings, DirectoryInsteadOfFileFails) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "hosts.ini");
    OsFileService files(dir.path().string());
    Settings s;
    EXPECT_THROW(ReadSettings(s, files), Failure);
}

TEST(WriteSettings, WritesSeventeenLinesAsHeldKeepingFichier) {
    TempDir dir;
    dir.Write("hosts.ini", "Fichier=  autre.txt \r\nAuto=oui\r\nremProxy=x=y\r\n");
    OsFileService files(dir.path().string());
    Settings s;
    ReadSettings(s, files);
    s.editor = " padded ";  // values go back exactly as held
    WriteSettings(s, files);
    EXPECT_EQ(dir.Read("hosts.ini"),
              "[General]\r\nFichier=autre.txt\r\nDefaut=\r\nEditeur= padded \r\n\r\n"
              "[Serveur]\r\nApache=\r\nConf=\r\nRoot=\r\nEmail=\r\nAuto=oui\r\n\r\n"
              "[Proxy]\r\nProxy=\r\nremProxy=x=y\r\nIconeProxy=\r\nProxyAuto=\r\n");
}

TEST(WriteSettings, ABlocLineIsNeverLostByTheWriteAtQuit) {
    TempDir dir;
    dir.Write("hosts.ini",
              "[General]\r\nFichier=hosts.txt\r\nbloc = Oui\r\n[Serveur]\r\nAuto=Non\r\n");
    OsFileService files(dir.path().string());
    Settings s;
    ReadSettings(s, files);
    EXPECT_EQ(s.blockMode, "Oui");
    WriteSettings(s, files);
    EXPECT_EQ(dir.Read("hosts.ini").substr(0, 72),
              "[General]\r\nFichier=hosts.txt\r\nDefaut=\r\nEditeur=\r\nBloc=Oui\r\n\r\n"
              "[Serveur]\r\n");
}

TEST(WriteSettings, TheKeysOnlySomeFilesHoldAreWrittenOnlyWhenSet) {
    TempDir dir;
    dir.Write("hosts.ini",
              "[General]\r\nBloc=Oui\r\n[Serveur]\r\nAuto=Non\r\nsite = Oui\r\nHTTPS=Oui\r\n");
    OsFileService files(dir.path().string());
    Settings s;
    ReadSettings(s, files);
    EXPECT_EQ(s.siteMode, "Oui");
    EXPECT_EQ(s.httpsMode, "Oui");
    WriteSettings(s, files);
    EXPECT_NE(dir.Read("hosts.ini").find("Auto=Non\r\nSite=Oui\r\nHttps=Oui\r\n\r\n[Proxy]"),
              std::string::npos);
    s.siteMode.clear();
    s.blockMode.clear();
    s.httpsMode.clear();
    WriteSettings(s, files);
    const std::string written = dir.Read("hosts.ini");
    EXPECT_EQ(written.find("Site="), std::string::npos);
    EXPECT_EQ(written.find("Https="), std::string::npos);
    EXPECT_EQ(written.find("Bloc="), std::string::npos);
}

TEST(WriteSettings, RoundTripsEveryByte) {
    Settings s;
    s.listFile = "h\xe9tes.txt";
    s.defaultLine = std::string("127.0.0.1 a\0b", 13);
    s.sitesRoot = "C:\\www\\";
    s.proxyRemark = "\xff\xfe";
    TempDir dir;
    OsFileService files(dir.path().string());
    WriteSettings(s, files);
    Settings back;
    ReadSettings(back, files);
    EXPECT_EQ(back.listFile, s.listFile);
    EXPECT_EQ(back.defaultLine, s.defaultLine);
    EXPECT_EQ(back.sitesRoot, s.sitesRoot);
    EXPECT_EQ(back.proxyRemark, s.proxyRemark);
}

TEST(WriteSettings, EveryKeyOfTheTableComesBackIntoItsOwnField) {
    Settings s;
    // Each value carries its key's name, so one that lands in another field is seen at once.
    for (const SettingsKey& row : kSettingsKeys) s.*row.field = "valeur de " + std::string(row.key);
    Settings back;
    ParseSettings(FormatSettings(s), back);
    for (const SettingsKey& row : kSettingsKeys)
        EXPECT_EQ(back.*row.field, s.*row.field) << row.key;
}

TEST(WriteSettings, AFailedWriteLeavesTheOldFileWhole) {
    for (const char* op : {"ReplaceFile"}) {
        TempDir dir;
        dir.Write("hosts.ini", "Email=ancien\r\n");
        FaultyFileService files(dir.path().string());
        files.failWith.emplace(op, MakeFailure(failure::kDiskFull, "hosts.ini"));
        Settings s;
        s.serverAdmin = "nouveau";
        EXPECT_THROW(WriteSettings(s, files), Failure) << op;
        EXPECT_EQ(dir.Read("hosts.ini"), "Email=ancien\r\n") << op;
        // No temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << op;
    }
}

TEST(MergeSettings, ChangesOnlyTheKeysTheWindowChangedAndKeepsEveryOtherByte) {
    struct Case {
        const char* what;
        std::string onDisk;
        std::string autoValue, proxyAuto;  // the window's values ("" : unchanged)
        std::string merged;
    };
    const std::string file =
        "; édité à la main\r\n[General]\r\nFichier=autre.txt\r\nEditeur=/usr/bin/vim\r\n\r\n"
        "[Serveur]\r\nApache=\r\n  auto = oui\r\nBloc=1\r\n\r\n[Proxy]\r\nProxyAuto=Non\r\n";
    const std::vector<Case> cases = {
        {"nothing changed", file, "", "", file},
        {"Auto, written as the line has it", file, "Non", "",
         "; édité à la main\r\n[General]\r\nFichier=autre.txt\r\nEditeur=/usr/bin/vim\r\n\r\n"
         "[Serveur]\r\nApache=\r\n  auto =Non\r\nBloc=1\r\n\r\n[Proxy]\r\nProxyAuto=Non\r\n"},
        {"both", file, "Non", "Oui",
         "; édité à la main\r\n[General]\r\nFichier=autre.txt\r\nEditeur=/usr/bin/vim\r\n\r\n"
         "[Serveur]\r\nApache=\r\n  auto =Non\r\nBloc=1\r\n\r\n[Proxy]\r\nProxyAuto=Oui\r\n"},
        {"the last of two lines is the one read", "Auto=Oui\nAuto=Oui\n", "Non", "",
         "Auto=Oui\nAuto=Non\n"},
        {"a key absent: added at the end of its section, LF kept",
         "[Serveur]\nApache=x\n\n[Proxy]\nProxy=\n", "Oui", "Oui",
         "[Serveur]\nApache=x\nAuto=Oui\n\n[Proxy]\nProxy=\nProxyAuto=Oui\n"},
        {"a section absent, the last line without an end", "[General]\r\nEditeur=vi", "", "Oui",
         "[General]\r\nEditeur=vi\r\n\r\n[Proxy]\r\nProxyAuto=Oui\r\n"},
        {"an empty file", "", "Oui", "Non",
         "[Serveur]\r\nAuto=Oui\r\n\r\n[Proxy]\r\nProxyAuto=Non\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings asRead;
        ParseSettings(c.onDisk, asRead);
        asRead.autoLoad = "?";
        asRead.proxyWithServer = "?";
        Settings now = asRead;
        if (!c.autoValue.empty()) now.autoLoad = c.autoValue;
        if (!c.proxyAuto.empty()) now.proxyWithServer = c.proxyAuto;
        EXPECT_EQ(MergeSettings(c.onDisk, now, asRead), c.merged);
    }
}

}  // namespace
}  // namespace ormeau
