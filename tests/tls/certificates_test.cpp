// The authority and site certificates as OpenSSL's own tools read them, the
// renewal rules, the files on disk and the root side's refusals.
#include "tls/certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fakes.h"
#include "tls/run_program.h"
#include "tls/store.h"

namespace ormeau::tls {
namespace {

using ormeau::testing::RunProgram;
using ormeau::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// A fixed clock for everything that only the code under test judges, so that each age below is
// exact: `kNow + 800 * kDay` is precisely 800 days after a certificate issued at `kNow`.
constexpr std::time_t kNow = 1'800'000'000;  // 2027-01-15
constexpr std::time_t kDay = 24 * 3600;

// The clock of the tests is the real one where an outside tool compares
// the validity with its own clock.
std::time_t RealNow() {
    // Needed wherever `-checkend` or `openssl verify` follows: both measure validity from the
    // machine's current time, so a certificate issued at `kNow` would give results that depend on
    // the day of the run.
    return std::time(nullptr);
}

// Leaves the certificate behind as shown.pem in `dir`, and the callers' later `-checkend` runs
// read that file. A second call on the same directory replaces it, so those runs must come before
// another certificate is shown.
std::string X509Text(const TempDir& dir, const std::string& pem) {
    dir.Write("shown.pem", pem);
    return RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-text", "-in", dir / "shown.pem"})
        .output;
}

struct Made {
    Material authority;
    Material site;
};

// Makes a new authority, then a site certificate signed by it, both issued at `now`. The user and
// machine are fixed, so two calls give authorities with the same name but different keys, which
// the tests use as "another authority". The checks are EXPECT because GoogleTest's ASSERT can only
// be used in functions returning void.
Made MakeBoth(std::time_t now, const std::vector<std::string>& names) {
    auto ca = MakeAuthority("alice", "poste-7", now);
    EXPECT_TRUE(ca) << ca.problem;
    auto site = IssueSite(*ca.value, names, now);
    EXPECT_TRUE(site) << site.problem;
    return {*ca.value, *site.value};
}

TEST(Authority, IsAnAuthorityOfPathLengthZeroNamedAfterTheUserAndMachine) {
    TempDir dir;
    const Made made = MakeBoth(RealNow(), {"www.alpha.test"});
    const std::string text = X509Text(dir, made.authority.certificate);
    // A path length of zero lets this authority sign site certificates but no further authority
    // below it. These substrings follow the layout of openssl's text output, including the spaces
    // around the equals signs.
    EXPECT_THAT(text, HasSubstr("CA:TRUE, pathlen:0"));
    EXPECT_THAT(text, HasSubstr("Certificate Sign"));
    EXPECT_THAT(text, HasSubstr("CN = ORMEAU alice@poste-7"));
    EXPECT_THAT(text, HasSubstr("OU = alice@poste-7"));
    EXPECT_THAT(text, HasSubstr("ASN1 OID: prime256v1"));
    // Ten years: still valid in 3649 days, no longer in 3650.
    for (const auto& [days, status] : {std::pair{3649, 0}, std::pair{3650, 1}}) {
        // `-checkend` exits with 0 when the certificate is still valid after that many seconds and
        // with 1 when it is not. Together the two runs place the end more than 3649 and at most
        // 3650 days ahead: 3649 days are 315,273,600 seconds, 3650 are 315,360,000.
        EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-in", dir / "shown.pem",
                              "-checkend", std::to_string(days * kDay)})
                      .status,
                  status)
            << days;
    }
    // Reads the name back through the program's own functions; the literal check above keeps the
    // two from agreeing on a wrong format.
    EXPECT_EQ(CommonNameOf(made.authority.certificate), AuthorityCommonName("alice", "poste-7"));
}

TEST(SiteCertificate, CarriesEveryNameAndOnlyAServerSUsesAndVerifiesAgainstTheAuthority) {
    TempDir dir;
    const std::vector<std::string> names = {"www.alpha.test", "alpha.test", "api.alpha.test"};
    const Made made = MakeBoth(RealNow(), names);
    const std::string text = X509Text(dir, made.site.certificate);
    // The alternative names must appear in the order given, and the first one also becomes the
    // common name, as the Subject check below expects.
    EXPECT_THAT(text, HasSubstr("DNS:www.alpha.test, DNS:alpha.test, DNS:api.alpha.test"));
    EXPECT_THAT(text, HasSubstr("CA:FALSE"));
    EXPECT_THAT(text, HasSubstr("Digital Signature, Key Encipherment"));
    EXPECT_THAT(text, HasSubstr("TLS Web Server Authentication"));
    // The absent uses matter as much as the present ones: with certificate signing the site's key
    // could vouch for other sites, and with client authentication it could identify a client.
    EXPECT_THAT(text, Not(HasSubstr("Certificate Sign")));
    EXPECT_THAT(text, Not(HasSubstr("Client Authentication")));
    EXPECT_THAT(text, HasSubstr("Subject: O = ORMEAU, CN = www.alpha.test"));
    // At most 825 days from now, and not much less.
    for (const auto& [days, status] : {std::pair{824, 0}, std::pair{825, 1}}) {
        EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-in", dir / "shown.pem",
                              "-checkend", std::to_string(days * kDay)})
                      .status,
                  status)
            << days;
    }
    dir.Write("ca.pem", made.authority.certificate);
    dir.Write("site.pem", made.site.certificate);
    for (const std::string& name : names) {
        // Runs once for each name, because `-verify_hostname` takes one name and a single run
        // would not show that the others are covered too.
        const auto verified =
            RunProgram({OPENSSL_PROGRAM, "verify", "-CAfile", dir / "ca.pem", "-purpose",
                        "sslserver", "-verify_hostname", name, dir / "site.pem"});
        EXPECT_EQ(verified.status, 0) << verified.output;
    }
    // Same certificate and same authority as the runs that succeeded, with only a name it does not
    // carry, so the refusal comes from the name and not from a broken chain.
    const auto otherName = RunProgram({OPENSSL_PROGRAM, "verify", "-CAfile", dir / "ca.pem",
                                       "-verify_hostname", "www.beta.test", dir / "site.pem"});
    EXPECT_NE(otherName.status, 0);
    // The key is the certificate's, and OpenSSL reads it.
    dir.Write("site.key", made.site.key);
    EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "pkey", "-noout", "-in", dir / "site.key"}).status, 0);
}

TEST(SiteCertificate, RefusesNamesThatAreNoHostNames) {
    const auto ca = MakeAuthority("alice", "poste-7", kNow);
    ASSERT_TRUE(ca);
    // Each bad name must be refused for a reason of its own. The comma matters because OpenSSL's
    // textual form of alternative names separates entries with it, so "a,DNS:evil.com" would read
    // as two names. The 64 letters are one more than a DNS label may hold, and wildcards and
    // non-ASCII bytes are refused as well.
    for (const std::string& bad : std::vector<std::string>{
             "", "a,DNS:evil.com", "www.alpha.test\n", "a..b", ".a", "a.", "*.alpha.test", "é.test",
             std::string(64, 'a') + ".test", "a b"}) {
        // The bad name comes second, after a good one, so a check that looked at the first name
        // alone would fail here.
        EXPECT_FALSE(IssueSite(*ca.value, {"ok.test", bad}, kNow)) << bad;
    }
    // An empty list is refused too: there would be no first name to use as the common name.
    EXPECT_FALSE(IssueSite(*ca.value, {}, kNow));
    EXPECT_TRUE(IssueSite(*ca.value, {"under_score.test", "UPPER.test", "x-1.test"}, kNow));
}

TEST(Renewal, OnlyWhenTheNamesChangeTheEndIsNearOrTheAuthorityIsAnother) {
    const std::vector<std::string> names = {"www.alpha.test", "alpha.test"};
    const Made made = MakeBoth(kNow, names);
    // Same user, machine, names and time as `made`, so only the keys and what derives from them
    // differ. Telling the two authorities apart by name would not work.
    const Made other = MakeBoth(kNow, names);
    struct Case {
        const char* what;
        Material site;
        Material authority;
        std::vector<std::string> names;
        std::time_t now;
        Renewal expected;
    };
    // The site was issued at `kNow` for 825 days. At `kNow` plus 794 days less one hour, 31 days
    // and an hour remain and it is kept; at plus 796 days, 29 remain and it is renewed, so the
    // limit lies between. A clock before the start of validity also counts as Expiring. A key from
    // another site gives Unreadable even though the names are the same, and so does an empty
    // certificate.
    const Case cases[] = {
        {"fresh", made.site, made.authority, names, kNow, Renewal::None},
        {"other order and case",
         made.site,
         made.authority,
         {"ALPHA.test", "www.alpha.test"},
         kNow,
         Renewal::None},
        {"a name added",
         made.site,
         made.authority,
         {"www.alpha.test", "alpha.test", "b.test"},
         kNow,
         Renewal::NamesChanged},
        {"a name removed",
         made.site,
         made.authority,
         {"www.alpha.test"},
         kNow,
         Renewal::NamesChanged},
        {"31 days left", made.site, made.authority, names, kNow + (825 - 31) * kDay - 3600,
         Renewal::None},
        {"29 days left", made.site, made.authority, names, kNow + (825 - 29) * kDay,
         Renewal::Expiring},
        {"expired", made.site, made.authority, names, kNow + 900 * kDay, Renewal::Expiring},
        {"not valid yet", made.site, made.authority, names, kNow - 2 * kDay, Renewal::Expiring},
        {"another authority", made.site, other.authority, names, kNow, Renewal::OtherAuthority},
        {"another site's key",
         {made.site.certificate, other.site.key},
         made.authority,
         names,
         kNow,
         Renewal::Unreadable},
        {"no certificate", {"", made.site.key}, made.authority, names, kNow, Renewal::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenewalNeeded(c.site, c.authority, c.names, c.now), c.expected) << c.what;
    }
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison with
// 0600 also fails on an unexpected special bit. `stat` follows links, so the mode is that of the
// target.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AuthorityStore, MadeOnceWithAPrivateKeyAndKeptAfterwards) {
    TempDir home;
    // Neither this directory nor its parents exist yet; the first call has to create the whole
    // path.
    const std::string dir = home / "config/ormeau/ca";
    auto first = LoadOrMakeAuthority(dir, "alice", "poste-7", kNow);
    ASSERT_TRUE(first) << first.problem;
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(dir + "/ormeau-ca.key"), 0600u);
    EXPECT_EQ(ModeOf(dir + "/ormeau-ca.pem"), 0644u);
    EXPECT_EQ(home.Read("config/ormeau/ca/ormeau-ca.key"), first.value->key);
    // A day later on purpose: a newly made authority would have another key and other dates, so an
    // identical certificate shows that it was read back from disk.
    auto again = LoadOrMakeAuthority(dir, "alice", "poste-7", kNow + kDay);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value->certificate, first.value->certificate);
    // Nothing but the two files: no temporary file left.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
    EXPECT_EQ(count, 2u);
}

// The two halves are treated differently. Without a certificate, a leftover key is replaced by a
// new pair. With a certificate whose key is missing or does not match, the call fails and leaves
// the files as they are.
TEST(AuthorityStore, AKeyAloneIsMadeAgainButACertificateWithoutItsKeyIsLeftAndReported) {
    TempDir home;
    const std::string dir = home / "ca";
    ASSERT_TRUE(LoadOrMakeAuthority(dir, "alice", "poste-7", kNow));
    const std::string cert = home.Read("ca/ormeau-ca.pem");

    std::filesystem::remove(dir + "/ormeau-ca.pem");
    auto remade = LoadOrMakeAuthority(dir, "alice", "poste-7", kNow);
    ASSERT_TRUE(remade) << remade.problem;
    EXPECT_NE(remade.value->certificate, cert);

    // Read after the remake, so this is the second authority's certificate, the one that must
    // survive the failed call below.
    const std::string kept = home.Read("ca/ormeau-ca.pem");
    std::filesystem::remove(dir + "/ormeau-ca.key");
    auto lost = LoadOrMakeAuthority(dir, "alice", "poste-7", kNow);
    EXPECT_FALSE(lost);
    EXPECT_THAT(lost.problem, HasSubstr("endommagée"));
    EXPECT_EQ(home.Read("ca/ormeau-ca.pem"), kept);
    EXPECT_FALSE(home.Exists("ca/ormeau-ca.key"));

    // A key that is not the certificate's: the same.
    const Made other = MakeBoth(kNow, {"a.test"});
    // This key is well formed and comes from an authority of the same name, so only comparing it
    // with the certificate can reveal the mismatch.
    home.Write("ca/ormeau-ca.key", other.authority.key);
    EXPECT_FALSE(LoadOrMakeAuthority(dir, "alice", "poste-7", kNow));
    EXPECT_EQ(home.Read("ca/ormeau-ca.key"), other.authority.key);
}

TEST(AuthorityStore, NeverWritesThroughALinkPlantedForItsKey) {
    TempDir home;
    const std::string dir = home / "ca";
    // The directory has to exist before the link can be put in it. No certificate is written, so
    // the store takes the path on which it would otherwise make a new pair and write the key.
    ASSERT_EQ(MakePrivateDirectory(dir), 0);
    home.Write("elsewhere", "untouched");
    std::filesystem::create_symlink(home / "elsewhere", dir + "/ormeau-ca.key");
    EXPECT_FALSE(LoadOrMakeAuthority(dir, "alice", "poste-7", kNow));
    // The link leads to an existing file, so a write that followed it would show up as changed
    // text here.
    EXPECT_EQ(home.Read("elsewhere"), "untouched");
}

TEST(SiteStore, KeepsACertificateThatServesAndRenewsOneThatNoLongerDoes) {
    TempDir home;
    const std::string dir = home / "ca";
    auto ca = LoadOrMakeAuthority(dir, "alice", "poste-7", kNow);
    ASSERT_TRUE(ca);
    bool renewed = false;
    auto first = LoadOrIssueSite(dir, *ca.value, {"www.alpha.test"}, kNow, &renewed);
    ASSERT_TRUE(first) << first.problem;
    EXPECT_TRUE(renewed);
    EXPECT_EQ(ModeOf(dir + "/sites/www.alpha.test.key"), 0600u);
    // `renewed` is still true from the first call, so the next check also shows that the function
    // sets it to false when it keeps a certificate.
    auto same = LoadOrIssueSite(dir, *ca.value, {"www.alpha.test"}, kNow + 10 * kDay, &renewed);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(same.value->certificate, first.value->certificate);
    auto moreNames =
        LoadOrIssueSite(dir, *ca.value, {"www.alpha.test", "alpha.test"}, kNow, &renewed);
    EXPECT_TRUE(renewed);
    EXPECT_EQ(NamesOf(moreNames.value->certificate),
              (std::vector<std::string>{"www.alpha.test", "alpha.test"}));
    EXPECT_EQ(home.Read("ca/sites/www.alpha.test.pem"), moreNames.value->certificate);
    // The certificate on disk was issued at `kNow` for 825 days, so 25 remain, too few to be kept
    // even though the names have not changed.
    LoadOrIssueSite(dir, *ca.value, {"www.alpha.test", "alpha.test"}, kNow + 800 * kDay, &renewed);
    EXPECT_TRUE(renewed);
    // The first name becomes part of a file path, so this one would lead out of the sites
    // directory if it were not refused.
    EXPECT_FALSE(LoadOrIssueSite(dir, *ca.value, {"../evil"}, kNow));
}

// The root side: what it serves and what it puts into the system store.
TEST(RootSideCheck, ServesOnlyOneSiteCertificateWithItsOwnKey) {
    TempDir dir;
    const Made made = MakeBoth(kNow, {"www.alpha.test", "alpha.test"});
    const Made other = MakeBoth(kNow, {"www.alpha.test"});
    dir.Write("site.key", made.site.key);
    const std::string encrypted = RunProgram({OPENSSL_PROGRAM, "pkey", "-in", dir / "site.key",
                                              "-aes256", "-passout", "pass:secret"})
                                      .output;
    // Makes sure the encryption worked. Otherwise the "an encrypted key" case could be refused
    // merely because openssl had printed an error message instead of a key.
    ASSERT_THAT(encrypted, HasSubstr("ENCRYPTED PRIVATE KEY"));
    // In the opposite order to the certificate's, so acceptance must not depend on order. The
    // cases hold pointers to these lists, and a null pointer means that the names are not
    // compared.
    const std::vector<std::string> names = {"alpha.test", "www.alpha.test"};
    const std::vector<std::string> otherNames = {"www.beta.test"};
    struct Case {
        const char* what;
        std::string certificate;
        std::string key;
        const std::vector<std::string>* names;
        const char* problem;  // nullptr: accepted
    };
    // Each refused case breaks one rule and expects its exact message. The authority comes with
    // its own matching key, so only its being an authority can refuse it. With both inputs empty
    // the certificate's message is expected, which fixes that the certificate is examined before
    // the key.
    const Case cases[] = {
        {"the site's own", made.site.certificate, made.site.key, nullptr, nullptr},
        {"with its names", made.site.certificate, made.site.key, &names, nullptr},
        {"blank lines around", "\n\n" + made.site.certificate + "\n", "\r\n" + made.site.key,
         nullptr, nullptr},
        {"a key that is not its key", made.site.certificate, other.site.key, nullptr,
         "la clé n'est pas celle du certificat"},
        {"an authority as the site", made.authority.certificate, made.authority.key, nullptr,
         "le certificat est celui d'une autorité"},
        {"two certificates", made.site.certificate + made.authority.certificate, made.site.key,
         nullptr, "le certificat n'est pas un certificat PEM seul"},
        {"text after the certificate", made.site.certificate + "SSLEngine off\n", made.site.key,
         nullptr, "le certificat n'est pas un certificat PEM seul"},
        {"text before the certificate", "Include /etc/x\n" + made.site.certificate, made.site.key,
         nullptr, "le certificat n'est pas un certificat PEM seul"},
        {"the key twice", made.site.certificate, made.site.key + made.site.key, nullptr,
         "la clé n'est pas une clé privée PEM seule, non chiffrée"},
        {"an encrypted key", made.site.certificate, encrypted, nullptr,
         "la clé n'est pas une clé privée PEM seule, non chiffrée"},
        {"the certificate as the key", made.site.certificate, made.site.certificate, nullptr,
         "la clé n'est pas une clé privée PEM seule, non chiffrée"},
        {"nothing", "", "", nullptr, "le certificat n'est pas un certificat PEM seul"},
        {"other names", made.site.certificate, made.site.key, &otherNames,
         "le certificat ne nomme pas les sites de l'entrée"},
    };
    for (const Case& c : cases) {
        const auto checked = CheckSiteForServing(c.certificate, c.key, c.names);
        if (c.problem == nullptr) {
            ASSERT_TRUE(checked) << c.what << ": " << checked.problem;
            // Compares the decoded DER and not the PEM text, since the accepted inputs include
            // blank lines around the same certificate.
            EXPECT_EQ(DerOf(checked.value->certificate), DerOf(made.site.certificate)) << c.what;
            EXPECT_EQ(RenewalNeeded(*checked.value, made.authority, names, kNow), Renewal::None);
        } else {
            EXPECT_FALSE(checked) << c.what;
            EXPECT_EQ(checked.problem, c.problem) << c.what;
        }
    }
}

TEST(RootSideCheck, PutsOnlyAnAuthorityOfTheProgramIntoTheSystemStore) {
    TempDir dir;
    const Made made = MakeBoth(kNow, {"www.alpha.test"});
    // A self-signed authority made by openssl alone, with `-nodes` so that no passphrase is asked
    // for. It passes as an authority and is refused for not being the program's, hence a different
    // message from the site certificate's.
    ASSERT_EQ(RunProgram({OPENSSL_PROGRAM, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=Some Other CA",
                          "-keyout", dir / "other.key", "-out", dir / "other.pem", "-days", "30"})
                  .status,
              0);
    const auto ok = CheckAuthorityForStore(made.authority.certificate);
    ASSERT_TRUE(ok) << ok.problem;
    EXPECT_EQ(DerOf(*ok.value), DerOf(made.authority.certificate));
    EXPECT_EQ(CheckAuthorityForStore(made.site.certificate).problem,
              "le certificat n'est pas celui d'une autorité");
    EXPECT_EQ(CheckAuthorityForStore(dir.Read("other.pem")).problem,
              "le certificat n'est pas celui d'une autorité du programme");
    // Even the same valid authority given twice is refused: the input must hold exactly one
    // certificate.
    EXPECT_EQ(
        CheckAuthorityForStore(made.authority.certificate + made.authority.certificate).problem,
        "le certificat n'est pas un certificat PEM seul");
    EXPECT_FALSE(CheckAuthorityForStore(made.authority.key));
}

}  // namespace
}  // namespace ormeau::tls
