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

// Draws a fresh authority at each call, with the present time as its start, so two calls give two
// roots with different common names. The remade authority further down depends on that; tests that
// need one stable root go through Authority() instead.
tls::Authority MakeOne() {
    return *tls::MakeAuthority("alice", "poste-7", tls::LimitsFor({"www.alpha.test"}),
                               std::time(nullptr))
                .value;
}

// Keeps the first root for the whole run. Adding, checking and removing must all be given the same
// PEM: calling MakeOne() each time would compare a store against a certificate it never received.
std::string Authority() {
    static const std::string pem = MakeOne().root;
    return pem;
}

// Set before main() by calling Authority(); the static inside that function is built on first use,
// so no order of initialisation matters. The nickname is read from the certificate itself and thus
// always goes with that PEM.
const std::string kNickname = tls::CommonNameOf(Authority());

// Makes the missing parents too, and a directory that is already there is no error, so places
// whose paths overlap can be laid out in any order.
void MakeDirs(const TempDir& home, const std::string& relative) {
    fs::create_directories(home.path() / relative);
}

// Keeps the order of the stores, so a matcher such as ElementsAreArray checks the order of
// discovery as well as the names.
std::vector<std::string> Labels(const std::vector<TrustStore>& stores) {
    std::vector<std::string> labels;
    for (const TrustStore& s : stores) labels.push_back(s.label);
    return labels;
}

// A home with every place of the table as its browser leaves it: Debian's
// firefox-esr with three profiles (one outside the profiles' directory, one
// listed but gone, CR LF line ends), one profile in every other profiles'
// directory, every database but those made when missing.
class BrowserStores : public ::testing::Test {
protected:
    // The one place given the elaborate profiles.ini. SetUp() and ExpectedLabels() both compare
    // the table's paths with it, so the table must go on spelling it this way.
    static constexpr std::string_view kDebian = ".mozilla/firefox";

    // Lays out the home from the table that the finder itself uses, so a new place gets its
    // directory and its expected label without a change here. No database is made: the directories
    // stay empty until a test fills them.
    void SetUp() override {
        for (const StorePlace& place : StorePlaces()) {
            const std::string path(place.path);
            if (place.path == kDebian) {
                MakeDirs(home_, path + "/k3x9.default-esr");
                // The space and the apostrophe show that the path reaches certutil as a single
                // argument, with no shell or quoting to break it. Being outside the profiles'
                // directory, it is listed with IsRelative=0 and an absolute path.
                MakeDirs(home_, "elsewhere/it's a profile");
                // Profile1 stands before Profile0 on purpose: the stores are expected in the order
                // of the file, « travail » first, not in the order of the section numbers.
                // gone.parti gets no directory and must give no store, and the Install section
                // must not count as a profile.
                home_.Write(
                    path + "/profiles.ini",
                    "[Install3B6073811A6ABF12]\r\nDefault=k3x9.default-esr\r\nLocked=1\r\n\r\n"
                    "[Profile1]\r\nName=travail\r\nIsRelative=0\r\nPath=" +
                        (home_ / "elsewhere/it's a profile") +
                        "\r\n\r\n"
                        "[Profile0]\r\nName=default-esr\r\nIsRelative=1\r\n"
                        "Path=k3x9.default-esr\r\nDefault=1\r\n\r\n"
                        "[Profile2]\r\nName=parti\r\nIsRelative=1\r\nPath=gone.parti\r\n\r\n"
                        "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
            } else if (place.profiles) {
                MakeDirs(home_, path + "/p1.default");
                home_.Write(path + "/profiles.ini",
                            "[Profile0]\nName=default\nIsRelative=1\nPath=p1.default\n");
            } else if (!place.makeWhenInstalled) {
                // A place that is made when its browser is installed is left absent here, so that
                // the tests can see when it is offered and that AddToStore() creates it.
                MakeDirs(home_, path);
            }
        }
        MakeDirs(home_, "bin");
        home_.Write("bin/chromium", "#!/bin/sh\n");
        // Replaces the mode by 0700, which gives the stub its execute bit; the file has to be
        // written first, since setting permissions on a missing path throws.
        fs::permissions(home_.path() / "bin/chromium", fs::perms::owner_all);
    }
    // Gives the finder a program inside the test's home, present or absent, so the result doesn't
    // depend on whether the machine running the tests has Chromium.
    Places WithChromium(bool installed) const {
        Places places;
        places.home = home_.path().string();
        places.chromiumPrograms = {installed ? home_ / "bin/chromium" : home_ / "bin/none"};
        return places;
    }
    // The stores that this home gives, place by place.
    static std::vector<std::string> ExpectedLabels(bool chromium) {
        std::vector<std::string> labels;
        for (const StorePlace& place : StorePlaces()) {
            const std::string label(place.label);
            if (place.path == kDebian) {
                // Follows the sections of profiles.ini: « travail », then « default-esr ». « parti
                // » has no label, its directory being gone.
                labels.push_back(label + ", profil « travail »");
                labels.push_back(label + ", profil « default-esr »");
            } else if (place.profiles) {
                labels.push_back(label + ", profil « default »");
            } else if (!place.makeWhenInstalled || chromium) {
                // A plain database directory was made by SetUp() and counts in both cases; one
                // made when its browser is installed counts only with Chromium there.
                labels.push_back(label);
            }
        }
        return labels;
    }

    // GoogleTest builds a new fixture for each test, so every test starts from its own home with
    // unfilled stores.
    TempDir home_;
};

TEST_F(BrowserStores, FindsEveryProfileAndDatabaseOfEveryPlace) {
    const auto stores = FindTrustStores(WithChromium(true));
    EXPECT_THAT(Labels(stores), ::testing::ElementsAreArray(ExpectedLabels(true)));
    // The window's names of the places, in its own words.
    EXPECT_THAT(Labels(stores),
                ::testing::IsSupersetOf({"Firefox, profil « default-esr »",
                                         "Firefox (snap), profil « default »", "Chromium",
                                         "Chromium, base « ~/.local/share/pki/nssdb »"}));
    // These two positions matter beyond this test: the later ones take index 1 as the «
    // default-esr » profile, with or without Chromium.
    EXPECT_EQ(stores[0].directory, home_ / "elsewhere/it's a profile");
    EXPECT_EQ(stores[1].directory, home_ / ".mozilla/firefox/k3x9.default-esr");
    for (const TrustStore& s : stores) {
        // The label must begin with the browser's name, as « Firefox » does in « Firefox (snap),
        // profil « default » ».
        EXPECT_EQ(s.browser, s.label.substr(0, s.browser.size()));
        if (s.makeWhenMissing) {
            EXPECT_EQ(s.directory, home_ / ".pki/nssdb");
        }
    }
    // Without Chromium, a missing ~/.pki/nssdb is nobody's.
    EXPECT_THAT(Labels(FindTrustStores(WithChromium(false))),
                ::testing::ElementsAreArray(ExpectedLabels(false)));
    // Contains compares whole labels, so « Chromium, base « ~/.local/share/pki/nssdb » » may still
    // be listed without failing this.
    EXPECT_THAT(Labels(FindTrustStores(WithChromium(false))),
                ::testing::Not(::testing::Contains("Chromium")));
}

// Takes every store through check, add and check by certutil, then through a second add. The
// states of the first round are kept so that the summary can be asked about all of them together.
TEST_F(BrowserStores, FilledByCertutilEachTrustsTheAuthorityAsNssItselfSays) {
    const auto stores = FindTrustStores(WithChromium(true));
    std::vector<StoreState> states;
    for (const TrustStore& s : stores) {
        // Asked before anything is added, also of the Chromium database that doesn't exist yet: a
        // missing database has to read as not trusted rather than stop the check.
        EXPECT_FALSE(CheckStore(s, Authority(), kNickname).trusted) << s.label;
        states.push_back(AddToStore(s, Authority(), kNickname));
        EXPECT_TRUE(states.back().trusted) << s.label << ": " << states.back().problem;
        EXPECT_TRUE(states.back().added) << s.label;
        EXPECT_FALSE(states.back().heldOpen) << s.label;
        // A witness independent of CheckStore(): certutil looks the nickname up itself and fails
        // when it isn't there, and its text shows the trust flags that NSS really holds.
        const auto listed =
            RunProgram({"certutil", "-L", "-d", "sql:" + s.directory, "-n", kNickname});
        EXPECT_EQ(listed.status, 0) << s.label << listed.output;
        EXPECT_THAT(listed.output, HasSubstr("Trusted CA")) << s.label;
    }
    EXPECT_TRUE(DescribeUntrusted(states).empty());
    // Chromium's database was made, private, as NSS makes it.
    struct stat st {};
    // Stops the test on failure, since the mode read below would mean nothing if stat() had not
    // filled the structure.
    ASSERT_EQ(::stat((home_ / ".pki/nssdb").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700, open to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(home_.Exists(".pki/nssdb/cert9.db"));
    // A second round finds them filled and changes nothing.
    for (const TrustStore& s : stores) {
        // `trusted` tells the state of the store and `added` whether this call changed it, so a
        // filled store gives true and false.
        const StoreState again = AddToStore(s, Authority(), kNickname);
        EXPECT_TRUE(again.trusted);
        EXPECT_FALSE(again.added);
    }
}

TEST_F(BrowserStores, ACertificateWithoutTrustOrAnotherAuthorityOfTheSameNameIsNotTrust) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    home_.Write("ca.pem", Authority());
    // The same certificate, no trust flag.
    ASSERT_EQ(RunProgram({"certutil", "-A", "-d", "sql:" + store.directory, "-n", kNickname, "-t",
                          ",,", "-i", home_ / "ca.pem"})
                  .status,
              0);
    // The nickname is found and the certificate is the right one, but its three trust fields are
    // empty: presence alone must not count as trust.
    EXPECT_FALSE(CheckStore(store, Authority(), kNickname).trusted);
    // Adding over the untrusted entry must mend its flags, not stop at finding the certificate
    // already there.
    EXPECT_TRUE(AddToStore(store, Authority(), kNickname).trusted);

    // An authority made again (for other names) has a name of its own: it
    // goes in beside the old one, which then goes out, and nothing else.
    const std::string remade = MakeOne().root;
    const std::string remadeName = tls::CommonNameOf(remade);
    EXPECT_NE(remadeName, kNickname);
    // The store does hold a trusted entry under this nickname, but for the first root. The answer
    // must be false, so the certificate is compared and not just its name.
    EXPECT_FALSE(CheckStore(store, remade, kNickname).trusted);
    StoreState added = AddToStore(store, remade, remadeName);
    EXPECT_TRUE(added.trusted) << added.problem;
    // Adding leaves the earlier authority in place; taking it out is the separate step below, done
    // once the new one is trusted.
    EXPECT_TRUE(CheckStore(store, Authority(), kNickname).trusted);
    // A neighbour's authority: same machine, other user. It must survive the removal, which is
    // asked for alice on poste-7.
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-keyout", "/dev/null", "-subj",
                          "/CN=ORMEAU bob@poste-7", "-days", "30", "-out", home_ / "other.pem"})
                  .status,
              0);
    ASSERT_EQ(RunProgram({"certutil", "-A", "-d", "sql:" + store.directory, "-n",
                          "ORMEAU bob@poste-7", "-t", "C,,", "-i", home_ / "other.pem", "-a"})
                  .status,
              0);
    // Gets the new root so as to spare it, and reports through `added`, whose earlierLeft would be
    // true if an old authority were still there.
    RemoveOtherAuthorities(store, remade, "alice", "poste-7", {}, added);
    EXPECT_FALSE(added.earlierLeft);
    EXPECT_FALSE(CheckStore(store, Authority(), kNickname).trusted);
    EXPECT_TRUE(CheckStore(store, remade, remadeName).trusted);
    // Lists the whole database, to show in one output that bob's entry stayed and the old nickname
    // went.
    const std::string listing =
        RunProgram({"certutil", "-L", "-d", "sql:" + store.directory}).output;
    EXPECT_THAT(listing, HasSubstr("ORMEAU bob@poste-7"));
    EXPECT_THAT(listing, ::testing::Not(HasSubstr(kNickname)));
}

TEST_F(BrowserStores, AnAuthorityOfBeforeTheLimitsUnderTheOldNameIsTakenOut) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    // Creates the database with an empty password, so that the certutil calls after it have none
    // to ask for.
    ASSERT_EQ(
        RunProgram({"certutil", "-N", "-d", "sql:" + store.directory, "--empty-password"}).status,
        0);
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-keyout", "/dev/null", "-subj",
                          "/O=ORMEAU/OU=alice@poste-7/CN=ORMEAU alice@poste-7", "-days", "30",
                          "-out", home_ / "old.pem"})
                  .status,
              0);
    ASSERT_EQ(RunProgram({"certutil", "-A", "-d", "sql:" + store.directory, "-n",
                          "ORMEAU alice@poste-7", "-t", "C,,", "-i", home_ / "old.pem", "-a"})
                  .status,
              0);
    // The current authority goes in before the old one is taken out, as in the test above.
    StoreState state = AddToStore(store, Authority(), kNickname);
    ASSERT_TRUE(state.trusted) << state.problem;
    RemoveOtherAuthorities(store, Authority(), "alice", "poste-7", {}, state);
    EXPECT_FALSE(state.earlierLeft);
    // certutil exits with a status other than 0 when no certificate bears the nickname, so a
    // failure here is the proof of removal.
    EXPECT_NE(
        RunProgram({"certutil", "-L", "-d", "sql:" + store.directory, "-n", "ORMEAU alice@poste-7"})
            .status,
        0);
    EXPECT_TRUE(CheckStore(store, Authority(), kNickname).trusted);
}

// A forked child plays the browser by keeping the database file open while the parent fills the
// store.
TEST_F(BrowserStores, ADatabaseThatARunningBrowserHoldsIsFilledWithNoCallToRestart) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    ASSERT_EQ(
        RunProgram({"certutil", "-N", "-d", "sql:" + store.directory, "--empty-password"}).status,
        0);
    // The database exists but nobody has it open: existence alone must not read as held.
    EXPECT_FALSE(DatabaseHeldOpen(store.directory));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t browser = ::fork();
    if (browser == 0) {
        const std::string db = store.directory + "/cert9.db";
        // The descriptor is never used; the child merely has to keep it open until it is killed.
        [[maybe_unused]] const int fd = ::open(db.c_str(), O_RDWR);
        // Written after open(), so the byte tells the parent that the file is already held.
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child's byte arrives; without this wait the parent could look before the
    // file is open.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(DatabaseHeldOpen(store.directory));
    // Runs while the child still holds the file, and its result is judged once the child is gone.
    const StoreState state = AddToStore(store, Authority(), kNickname);
    ::kill(browser, SIGKILL);
    ::waitpid(browser, nullptr, 0);
    // Being held is reported beside trust and doesn't hinder it: both are true in the same state.
    EXPECT_TRUE(state.trusted) << state.problem;
    EXPECT_TRUE(state.heldOpen);
    // Its SQLite database is read again while it runs: no false alarm.
    EXPECT_TRUE(DescribeUntrusted({state}).empty());
}

TEST_F(BrowserStores, WithoutCertutilEachStoreSaysWhatToInstall) {
    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    // The tool's path leads to a file that doesn't exist, which gives the case of a missing
    // certutil even on a machine that has it.
    const StoreState state = AddToStore(store, Authority(), kNickname, Tool{home_ / "no/certutil"});
    EXPECT_FALSE(state.trusted);
    // The cause stands in brackets with the package to install, followed by the usual advice to
    // close the browser and click again.
    EXPECT_THAT(DescribeUntrusted({state}),
                ElementsAre("Firefox, profil « default-esr » : le certificat local n'a pu y être "
                            "ajouté (certutil manque : installez le paquet libnss3-tools) ; "
                            "fermez Firefox puis cliquez sur « Lancer Apache... »"));
}

TEST_F(BrowserStores, TheProofNamesEachVerifierThatWouldTakeANameOutsideTheList) {
    // An authority with no limits, as made before them (by OpenSSL's own
    // tool), and the program's own.
    const auto run = [&](std::vector<std::string> argv) {
        // An expectation, not an assertion, so a failed openssl command is reported with its
        // output and the test goes on.
        const auto ran = RunProgram(argv);
        EXPECT_EQ(ran.status, 0) << ran.output;
    };
    // The root carries basicConstraints but no name constraints, so nothing in it restricts the
    // names it can answer for.
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-subj", "/CN=ORMEAU alice@poste-7", "-addext",
         "basicConstraints=critical,CA:TRUE", "-keyout", home_ / "r.key", "-out", home_ / "r.pem",
         "-days", "30"});
    run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-subj", "/CN=sites", "-keyout", home_ / "i.key", "-out", home_ / "i.csr"});
    // The extensions come from this file when the root signs the request. CA:TRUE lets the
    // intermediate sign certificates, and pathlen:0 lets it sign those of sites but no further
    // authority.
    home_.Write("i.ext", "basicConstraints=critical,CA:TRUE,pathlen:0\n");
    run({"openssl", "x509", "-req", "-in", home_ / "i.csr", "-CA", home_ / "r.pem", "-CAkey",
         home_ / "r.key", "-CAcreateserial", "-days", "30", "-extfile", home_ / "i.ext", "-out",
         home_ / "i.pem"});
    // Made of the root's certificate, then the intermediate's certificate and key; the root's own
    // key is not handed over.
    const tls::Authority unlimited{home_.Read("r.pem"), {home_.Read("i.pem"), home_.Read("i.key")}};
    const tls::Authority limited = MakeOne();

    const TrustStore store = FindTrustStores(WithChromium(false))[1];
    // Both authorities take the same path, so the different outcomes come from the limits alone.
    for (const tls::Authority* a : {&unlimited, &limited}) {
        const bool open = a == &unlimited;
        // Stands for the system's bundle and is overwritten at each turn, so it holds just the
        // root under test.
        home_.Write("system.pem", a->root);
        std::vector<StoreState> states = {AddToStore(store, a->root, tls::CommonNameOf(a->root))};
        ASSERT_TRUE(states[0].trusted) << states[0].problem;
        // Reports in two ways: the system's finding comes back as a line, while a store's finding
        // is written into its state, as beyondLimits. That is why one line is expected although
        // the Firefox store fails the proof too.
        const auto lines = ProveLimits(*a, states, {}, home_ / "system.pem");
        if (open) {
            EXPECT_THAT(lines, ElementsAre("Système (" + (home_ / "system.pem") +
                                           ") : l'autorité locale y répond de security.debian.org, "
                                           "un nom hors de la liste ; cliquez sur « Lancer "
                                           "Apache... » pour la remplacer par une autorité "
                                           "limitée aux sites de la liste"));
            EXPECT_EQ(states[0].beyondLimits, "security.debian.org");
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(states[0].beyondLimits, "");
        }
        // Empties the store of this root before the next turn, so the limited authority is not
        // judged in a database that still trusts the unlimited one.
        EXPECT_EQ(RunProgram({"certutil", "-D", "-d", "sql:" + store.directory, "-n",
                              tls::CommonNameOf(a->root)})
                      .status,
                  0);
    }
    // The name of the proof is one that the limits leave out.
    EXPECT_EQ(NameOutside(tls::LimitsFor({"security.debian.org", "www.debian.org"})),
              "deb.debian.org");
}

// Works on states built by hand, with no database or certutil, to fix the wording and which cases
// give a line.
TEST(DescribeUntrusted, NamesEachStoreThatDoesNotTrustWithWhatToDo) {
    const TrustStore firefox{"Firefox", "Firefox, profil « default-esr »", "/x", false};
    const TrustStore chromium{"Chromium", "Chromium", "/y", true};
    StoreState trusted{firefox, true, false, true, {}, false, {}};
    StoreState untrusted{firefox, false, false, false, {}, false, {}};
    // Has a problem text, unlike `untrusted`: the sentence then says that the certificate could
    // not be added and quotes the text, instead of saying that it isn't recognised.
    StoreState failed{chromium, false, false, false, "SEC_ERROR_BAD_DATABASE: base illisible",
                      false,    {}};
    // Trusted, and yet to be reported, because an earlier authority is still there; `beyond` is
    // likewise trusted but answers for a name outside the list.
    StoreState earlier{chromium, true, false, false, {}, true, {}};
    StoreState beyond{firefox, true, false, false, {}, false, "security.debian.org"};
    EXPECT_TRUE(DescribeUntrusted({trusted, trusted}).empty());
    // Five states give four lines, in the order of the states, the first being silent. The last
    // line doesn't ask to close Firefox: its remedy is to replace the authority, not to fill the
    // store again.
    EXPECT_THAT(DescribeUntrusted({trusted, untrusted, failed, earlier, beyond}),
                ElementsAre("Firefox, profil « default-esr » : le certificat local n'est pas "
                            "reconnu ; fermez Firefox puis cliquez sur « Lancer Apache... »",
                            "Chromium : le certificat local n'a pu y être ajouté "
                            "(SEC_ERROR_BAD_DATABASE: base illisible) ; fermez Chromium puis "
                            "cliquez sur « Lancer Apache... »",
                            "Chromium : une ancienne autorité locale y est encore reconnue ; "
                            "fermez Chromium puis cliquez sur « Lancer Apache... »",
                            "Firefox, profil « default-esr » : l'autorité locale y répond de "
                            "security.debian.org, un nom hors de la liste ; cliquez sur « Lancer "
                            "Apache... » pour la remplacer par une autorité limitée aux sites de "
                            "la liste"));
}

}  // namespace
}  // namespace ormeau::trust
