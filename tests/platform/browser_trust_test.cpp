// The browsers' stores found in a home laid out as Firefox, Chromium, their
// snaps and flatpaks lay it out, filled and checked with the real certutil.
#include "platform/browser_trust.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fakes.h"
#include "tls/certificates.h"
#include "tls/run_program.h"

namespace ormeau::trust {
namespace {

namespace fs = std::filesystem;
using ormeau::testing::RunProgram;
using ormeau::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lays out a home of browser profiles on disk, has FindTrustStores list the certificate stores in
// it, then reads and fills them through CheckStore and AddToStore. Each StoreState that comes back
// goes to DescribeUntrusted, whose French messages are compared word for word. One authority
// certificate and this nickname serve the whole run, so a store filled earlier in a test can be
// recognised later in it. The real certutil must be installed: it prepares databases and gives a
// second opinion on the result.
const std::string kNickname = tls::AuthorityCommonName("alice", "poste-7");

// Made once per process and then returned unchanged. A second MakeAuthority with the same names
// gives another key, so a fresh certificate at each call would never match the one already put in
// a store.
std::string Authority() {
    static const std::string pem =
        tls::MakeAuthority("alice", "poste-7", std::time(nullptr)).value->certificate;
    return pem;
}

void MakeDirs(const TempDir& home, const std::string& relative) {
    fs::create_directories(home.path() / relative);
}

// Keeps the order of the stores, which ElementsAre checks along with the names.
std::vector<std::string> Labels(const std::vector<TrustStore>& stores) {
    std::vector<std::string> labels;
    for (const TrustStore& s : stores) labels.push_back(s.label);
    return labels;
}

// A home as the browsers leave it: Debian's firefox-esr with two profiles
// (one outside the profiles' directory, one listed but gone), a Firefox of
// the new XDG place, the snap and flatpak Firefox and Chromium.
class BrowserStores : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDirs(home_, ".mozilla/firefox/k3x9.default-esr");
        MakeDirs(home_, "elsewhere/it's a profile");
        // CR LF line ends, an Install section first and Profile1 ahead of Profile0: the profiles
        // are expected in the order of the file, « travail » before « default-esr », not by
        // section number.
        home_.Write(".mozilla/firefox/profiles.ini",
                    "[Install3B6073811A6ABF12]\r\nDefault=k3x9.default-esr\r\nLocked=1\r\n\r\n"
                    "[Profile1]\r\nName=travail\r\nIsRelative=0\r\nPath=" +
                        (home_ / "elsewhere/it's a profile") +
                        "\r\n\r\n"
                        "[Profile0]\r\nName=default-esr\r\nIsRelative=1\r\n"
                        "Path=k3x9.default-esr\r\nDefault=1\r\n\r\n"
                        "[Profile2]\r\nName=parti\r\nIsRelative=1\r\nPath=gone.parti\r\n\r\n"
                        "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
        MakeDirs(home_, ".config/mozilla/firefox/ab12.default-release");
        home_.Write(".config/mozilla/firefox/profiles.ini",
                    "[Profile0]\nName=default-release\nIsRelative=1\nPath=ab12.default-release\n");
        MakeDirs(home_, "snap/firefox/common/.mozilla/firefox/s1.default");
        home_.Write("snap/firefox/common/.mozilla/firefox/profiles.ini",
                    "[Profile0]\nName=default\nIsRelative=1\nPath=s1.default\n");
        MakeDirs(home_, ".var/app/org.mozilla.firefox/.mozilla/firefox/f1.default");
        // This entry has no IsRelative line, and its profile is expected all the same.
        home_.Write(".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini",
                    "[Profile0]\nName=default\nPath=f1.default\n");
        // The database directories start empty. ~/.pki/nssdb is left out on purpose of this
        // layout, so that the tests can see it being made.
        MakeDirs(home_, "snap/chromium/current/.pki/nssdb");
        MakeDirs(home_, ".var/app/org.chromium.Chromium/.pki/nssdb");
        MakeDirs(home_, ".local/share/pki/nssdb");
        MakeDirs(home_, "bin");
        home_.Write("bin/chromium", "#!/bin/sh\n");
        // Gives the owner the right to execute, as an installed program has.
        fs::permissions(home_.path() / "bin/chromium", fs::perms::owner_all);
    }
    // The list holds a single candidate, so `false` leaves only bin/none, which SetUp never
    // creates: no Chromium is found, even if the machine running the test has one.
    Places WithChromium(bool installed) const {
        Places places;
        places.home = home_.path().string();
        places.chromiumPrograms = {installed ? home_ / "bin/chromium" : home_ / "bin/none"};
        return places;
    }

    // A new home for each test, since gtest builds a new fixture each time: what one test puts in
    // a store cannot reach another.
    TempDir home_;
};

// The last check matches a whole label, so "Chromium (snap)" may remain in the list when plain
// "Chromium" must not.
TEST_F(BrowserStores, FindsEveryProfileAndDatabaseOfEveryPlace) {
    const auto stores = FindTrustStores(WithChromium(true));
    EXPECT_THAT(
        Labels(stores),
        ElementsAre("Firefox, profil « travail »", "Firefox, profil « default-esr »",
                    "Firefox, profil « default-release »", "Firefox (snap), profil « default »",
                    "Firefox (flatpak), profil « default »", "Chromium",
                    "Chromium, base « ~/.local/share/pki/nssdb »", "Chromium (snap)",
                    "Chromium (flatpak)"));
    // With IsRelative=0 the path is taken as written, apostrophe and spaces included. With
    // IsRelative=1 it is joined to the directory of profiles.ini: k3x9.default-esr becomes
    // .mozilla/firefox/k3x9.default-esr.
    EXPECT_EQ(stores[0].directory, home_ / "elsewhere/it's a profile");
    EXPECT_EQ(stores[1].directory, home_ / ".mozilla/firefox/k3x9.default-esr");
    EXPECT_EQ(stores[5].directory, home_ / ".pki/nssdb");
    EXPECT_TRUE(stores[5].makeWhenMissing);
    // The browser's name must be the beginning of the label.
    for (const TrustStore& s : stores) EXPECT_EQ(s.browser, s.label.substr(0, s.browser.size()));
    // Without Chromium, a missing ~/.pki/nssdb is nobody's.
    EXPECT_THAT(Labels(FindTrustStores(WithChromium(false))),
                ::testing::Not(::testing::Contains("Chromium")));
}

TEST_F(BrowserStores, FilledByCertutilEachTrustsTheAuthorityAsNssItselfSays) {
    const auto stores = FindTrustStores(WithChromium(true));
    std::vector<StoreState> states;
    for (const TrustStore& s : stores) {
        // Without this check a store that was trusted from the start would make the next
        // expectations pass for nothing. For Chromium's own store it also covers a directory that
        // does not exist yet.
        EXPECT_FALSE(CheckStore(s, Authority(), kNickname).trusted) << s.label;
        states.push_back(AddToStore(s, Authority(), kNickname));
        EXPECT_TRUE(states.back().trusted) << s.label << ": " << states.back().problem;
        EXPECT_TRUE(states.back().added) << s.label;
        EXPECT_FALSE(states.back().heldOpen) << s.label;
        const auto listed =
            RunProgram({"certutil", "-L", "-d", "sql:" + s.directory, "-n", kNickname});
        EXPECT_EQ(listed.status, 0) << s.label << listed.output;
        // certutil also exits with 0 for a certificate that is present without trust; this text is
        // what tells the two apart.
        EXPECT_THAT(listed.output, HasSubstr("Trusted CA")) << s.label;
    }
    EXPECT_TRUE(DescribeUntrusted(states).empty());
    // Chromium's database was made, private, as NSS makes it.
    struct stat st {};
    ASSERT_EQ(::stat((home_ / ".pki/nssdb").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(home_.Exists(".pki/nssdb/cert9.db"));
    // A second round finds them filled and changes nothing.
    for (const TrustStore& s : stores) {
        const StoreState again = AddToStore(s, Authority(), kNickname);
        EXPECT_TRUE(again.trusted);
        // `added` tells what this call did, not what the store holds.
        EXPECT_FALSE(again.added);
    }
}

TEST_F(BrowserStores, ACertificateWithoutTrustOrAnotherAuthorityOfTheSameNameIsNotTrust) {
    // Index 1 is « default-esr », the second profile in profiles.ini. The Firefox stores come
    // first, so Chromium's absence does not shift it.
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    home_.Write("ca.pem", Authority());
    // The same certificate, no trust flag.
    ASSERT_EQ(RunProgram({"certutil", "-A", "-d", "sql:" + store.directory, "-n", kNickname, "-t",
                          ",,", "-i", home_ / "ca.pem"})
                  .status,
              0);
    // The certificate is there under the right nickname, but its three trust fields are empty:
    // presence alone must not count.
    EXPECT_FALSE(CheckStore(store, Authority(), kNickname).trusted);
    EXPECT_TRUE(AddToStore(store, Authority(), kNickname).trusted);

    // An authority made again (same name, another key) is not the one trusted.
    const std::string remade =
        tls::MakeAuthority("alice", "poste-7", std::time(nullptr)).value->certificate;
    // Nickname and subject are the same as before, so only a comparison of the certificate itself
    // can tell them apart.
    EXPECT_FALSE(CheckStore(store, remade, kNickname).trusted);
    const StoreState added = AddToStore(store, remade, kNickname);
    EXPECT_TRUE(added.trusted) << added.problem;
    // Adding the remade authority must not take the trust from the first one.
    EXPECT_TRUE(CheckStore(store, Authority(), kNickname).trusted);
}

TEST_F(BrowserStores, ADatabaseThatARunningBrowserHoldsIsFilledAndTheBrowserNamedToRestart) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    // The profile directory starts empty; this makes the cert9.db that the child process opens
    // below. The empty password keeps certutil from prompting.
    ASSERT_EQ(
        RunProgram({"certutil", "-N", "-d", "sql:" + store.directory, "--empty-password"}).status,
        0);
    // The file exists but no process has it open, so the later `true` can only come from the
    // child.
    EXPECT_FALSE(DatabaseHeldOpen(store.directory));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t browser = ::fork();
    if (browser == 0) {
        const std::string db = store.directory + "/cert9.db";
        // Never closed: the descriptor stays open until the process is killed, which is what makes
        // the database held.
        [[maybe_unused]] const int fd = ::open(db.c_str(), O_RDWR);
        // Sent after the open, so the parent cannot look for the holder too early.
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child's byte arrives.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(DatabaseHeldOpen(store.directory));
    // Must run while the child is alive. The result is kept and checked once the child has been
    // killed and reaped.
    const StoreState state = AddToStore(store, Authority(), kNickname);
    ::kill(browser, SIGKILL);
    ::waitpid(browser, nullptr, 0);
    EXPECT_TRUE(state.trusted) << state.problem;
    EXPECT_TRUE(state.heldOpen);
    // A trusted store still gets a message here, because the open browser has to be restarted.
    EXPECT_THAT(DescribeUntrusted({state}),
                ElementsAre("Firefox, profil « default-esr » : le certificat local vient d'y être "
                            "ajouté ; Firefox est ouvert : fermez-le puis rouvrez-le pour qu'il "
                            "le reconnaisse"));
}

TEST_F(BrowserStores, WithoutCertutilEachStoreSaysWhatToInstall) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    // The directory `no` is never created, so this tool cannot be started, whatever the machine
    // has installed.
    const StoreState state = AddToStore(store, Authority(), kNickname, Tool{home_ / "no/certutil"});
    EXPECT_FALSE(state.trusted);
    EXPECT_THAT(DescribeUntrusted({state}),
                ElementsAre("Firefox, profil « default-esr » : le certificat local n'a pu y être "
                            "ajouté (certutil manque : installez le paquet libnss3-tools) ; "
                            "fermez Firefox puis cliquez sur « Lancer Apache... »"));
}

TEST(DescribeUntrusted, NamesEachStoreThatDoesNotTrustWithWhatToDo) {
    const TrustStore firefox{"Firefox", "Firefox, profil « default-esr »", "/x", false};
    const TrustStore chromium{"Chromium", "Chromium", "/y", true};
    // The first flag is `trusted`; the closing string is the problem, empty when there is none.
    StoreState trusted{firefox, true, false, false, {}};
    StoreState untrusted{firefox, false, false, false, {}};
    StoreState failed{chromium, false, false, false, "SEC_ERROR_BAD_DATABASE: base illisible"};
    EXPECT_TRUE(DescribeUntrusted({trusted, trusted}).empty());
    // Three states give two messages, in the order of the states. A problem text changes the
    // wording from not recognised to could not be added, and is quoted in parentheses.
    EXPECT_THAT(DescribeUntrusted({trusted, untrusted, failed}),
                ElementsAre("Firefox, profil « default-esr » : le certificat local n'est pas "
                            "reconnu ; fermez Firefox puis cliquez sur « Lancer Apache... »",
                            "Chromium : le certificat local n'a pu y être ajouté "
                            "(SEC_ERROR_BAD_DATABASE: base illisible) ; fermez Chromium puis "
                            "cliquez sur « Lancer Apache... »"));
}

}  // namespace
}  // namespace ormeau::trust
