// The authority and site certificates as OpenSSL's own tools read them, the
// renewal rules, the files on disk and the root side's refusals.
#include "tls/certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/fakes.h"
#include "tls/run_program.h"
#include "tls/store.h"

namespace ormeau::tls {
namespace {

using ormeau::testing::RunProgram;
using ormeau::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// The fixed date passed as `now` wherever the program's own code does the judging, so that a case
// such as "31 days left" gives the same answer whatever day the tests run. A certificate that an
// outside tool will date must be made with RealNow() instead.
constexpr std::time_t kNow = 1'800'000'000;  // 2027-01-15
constexpr std::time_t kDay = 24 * 3600;

// The clock of the tests is the real one where an outside tool compares
// the validity with its own clock.
std::time_t RealNow() {
    // The openssl tool compares validity with the machine's clock and is not told kNow, so a
    // certificate made at kNow could look not yet valid to it.
    return std::time(nullptr);
}

// Leaves the certificate behind as shown.pem in `dir`, and the next call puts its own there. Later
// steps rely on this: whoever runs the tool on shown.pem afterwards reads the last certificate
// shown, unless the test writes the file again first.
std::string X509Text(const TempDir& dir, const std::string& pem) {
    dir.Write("shown.pem", pem);
    return RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-text", "-in", dir / "shown.pem"})
        .output;
}

// An authority and one site certificate it issued, with the key, so that a test can mix the parts
// of two such sets and get a mismatch that is otherwise well formed.
struct Made {
    Authority authority;
    Material site;
};

// The limits come from the same names as the site, so the site is within its authority's limits.
// Two calls with equal arguments still give two different authorities; the tests use that for
// "another authority" and "another site's key". The checks are EXPECT_ because ASSERT_ cannot be
// used in a function that returns a value.
Made MakeBoth(std::time_t now, const std::vector<std::string>& names) {
    auto ca = MakeAuthority("alice", "poste-7", LimitsFor(names), now);
    EXPECT_TRUE(ca) << ca.problem;
    auto site = IssueSite(*ca.value, names, now);
    EXPECT_TRUE(site) << site.problem;
    return {*ca.value, *site.value};
}

TEST(Authority, ARootThatSignedOneIssuerBothLimitedToTheListsNamesNamedAfterTheUserAndMachine) {
    TempDir dir;
    const Made made = MakeBoth(RealNow(), {"www.alpha.test", "www.alpha.fr"});
    const std::string root = X509Text(dir, made.authority.root);
    EXPECT_THAT(root, HasSubstr("CA:TRUE, pathlen:1"));
    EXPECT_THAT(root, HasSubstr("Certificate Sign"));
    // MatchesRegex has to match the whole text, so the two outer groups take up the lines before
    // and after the subject. The eight hexadecimal digits are matched by shape only, since they
    // differ from one authority to the next.
    EXPECT_THAT(
        root, ::testing::MatchesRegex("(.|\n)*Subject: O = ORMEAU, OU = alice@poste-7, CN = ORMEAU "
                                      "alice@poste-7 [0-9a-f]{8}\n(.|\n)*"));
    EXPECT_THAT(root, HasSubstr("ASN1 OID: prime256v1"));
    {
        EXPECT_THAT(root, HasSubstr("X509v3 Name Constraints: critical\n"
                                    "                Permitted:\n"
                                    "                  DNS:alpha.test\n"
                                    "                  DNS:www.alpha.fr\n"
                                    "                Excluded:\n"
                                    "                  DNS:.www.alpha.fr\n"
                                    "                  IP:0.0.0.0/0.0.0.0\n"
                                    "                  IP:0:0:0:0:0:0:0:0/0:0:0:0:0:0:0:0\n"));
    }
    const std::string issuer = X509Text(dir, made.authority.issuer.certificate);
    // The root's path length of 1 leaves room for this one issuer, and the issuer's 0 lets it sign
    // site certificates but no further authority.
    EXPECT_THAT(issuer, HasSubstr("CA:TRUE, pathlen:0"));
    // The issuer carries no limits of its own: those of the root apply to the whole chain below
    // it.
    EXPECT_THAT(issuer, Not(HasSubstr("Name Constraints")));
    EXPECT_THAT(issuer, HasSubstr("TLS Web Server Authentication"));
    EXPECT_THAT(issuer, HasSubstr("Issuer: O = ORMEAU, OU = alice@poste-7, CN = " +
                                  CommonNameOf(made.authority.root) + "\n"));
    EXPECT_TRUE(IsAuthorityNameOf(CommonNameOf(made.authority.root), "alice", "poste-7"));
    // The name is accepted with the eight digits and without them. The two refusals that follow
    // guard against a plain prefix comparison, which would take poste-77 for poste-7, and against
    // any other text after the machine's name.
    EXPECT_TRUE(IsAuthorityNameOf("ORMEAU alice@poste-7", "alice", "poste-7"));
    EXPECT_FALSE(IsAuthorityNameOf("ORMEAU alice@poste-77", "alice", "poste-7"));
    EXPECT_FALSE(IsAuthorityNameOf("ORMEAU alice@poste-7 x", "alice", "poste-7"));
    // The same user and machine, but a new authority: its name must differ, so that two roots can
    // be told apart by name.
    EXPECT_NE(CommonNameOf(MakeBoth(RealNow(), {"a.test"}).authority.root),
              CommonNameOf(made.authority.root));
    // Ten years: still valid in 3649 days, no longer in 3650.
    dir.Write("shown.pem", made.authority.root);
    for (const auto& [days, status] : {std::pair{3649, 0}, std::pair{3650, 1}}) {
        // `-checkend` takes seconds and exits with 0 if the certificate is still valid that far
        // ahead, with 1 if not. 3649 days are 315,273,600 seconds. shown.pem had to be written
        // again above, because the issuer was the last one shown.
        EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-in", dir / "shown.pem",
                              "-checkend", std::to_string(days * kDay)})
                      .status,
                  status)
            << days;
    }
    EXPECT_TRUE(IsAuthority(made.authority));
    Authority swapped = made.authority;
    // The site's key is a valid key, just not the one in the issuer's certificate, so IsAuthority
    // has to compare the two and not merely read them.
    swapped.issuer.key = made.site.key;
    EXPECT_FALSE(IsAuthority(swapped));
}

TEST(NameLimits, TheListsNamesAndNothingWider) {
    struct Case {
        std::vector<std::string> names;
        std::set<std::string> permitted, excluded;
    };
    const Case cases[] = {
        {{"www.alpha.test", "alpha.test", "API.Alpha.TEST"}, {"alpha.test"}, {}},
        {{"a.b.c.example", "x.home.arpa", "www.y.home.arpa", "z.local", "q.internal"},
         {"c.example", "x.home.arpa", "y.home.arpa", "z.local", "q.internal"},
         {}},
        {{"localhost", "moi.localhost", "test"}, {"localhost", "moi.localhost", "test"}, {".test"}},
        {{"www.client.fr"}, {"www.client.fr"}, {".www.client.fr"}},
        {{"www.client.fr", "api.www.client.fr"},
         {"www.client.fr", "api.www.client.fr"},
         {".api.www.client.fr"}},
        {{"intralocal", "monsite"}, {"intralocal", "monsite"}, {".intralocal", ".monsite"}},
        {{}, {"invalid"}, {}},
    };
    for (const Case& c : cases) {
        const NameLimits limits = LimitsFor(c.names);
        EXPECT_EQ(limits.permitted, c.permitted) << c.names.size();
        EXPECT_EQ(limits.excluded, c.excluded) << c.names.size();
        // Checks the sets against their purpose as well as their spelling: no exclusion may shut
        // out a name that is itself in the list.
        for (const std::string& name : c.names) EXPECT_TRUE(Permits(limits, name)) << name;
    }
    const NameLimits limits = LimitsFor({"www.alpha.fr", "www.alpha.test"});
    for (const char* outside :
         {"evil.alpha.fr", "alpha.fr", "x.www.alpha.fr", "fr", "security.debian.org",
          "www.alpha.fr.evil.com", "wwwalpha.fr", "beta.test", "xalpha.test"})
        EXPECT_FALSE(Permits(limits, outside)) << outside;
    for (const char* inside : {"www.alpha.fr", "WWW.ALPHA.FR", "alpha.test", "x.y.alpha.test"})
        EXPECT_TRUE(Permits(limits, inside)) << inside;
}

TEST(SiteCertificate, CarriesEveryNameAndOnlyAServerSUsesAndVerifiesAgainstTheAuthority) {
    TempDir dir;
    const std::vector<std::string> names = {"www.alpha.test", "alpha.test", "api.alpha.test"};
    const Made made = MakeBoth(RealNow(), names);
    const std::string text = X509Text(dir, made.site.certificate);
    // The names stand in the order they were given, and the first one also becomes the subject's
    // common name, checked further down.
    EXPECT_THAT(text, HasSubstr("DNS:www.alpha.test, DNS:alpha.test, DNS:api.alpha.test"));
    EXPECT_THAT(text, HasSubstr("CA:FALSE"));
    EXPECT_THAT(text, HasSubstr("Digital Signature, Key Encipherment"));
    EXPECT_THAT(text, HasSubstr("TLS Web Server Authentication"));
    EXPECT_THAT(text, Not(HasSubstr("Certificate Sign")));
    EXPECT_THAT(text, Not(HasSubstr("Client Authentication")));
    EXPECT_THAT(text, HasSubstr("Subject: O = ORMEAU, CN = www.alpha.test"));
    // At most 825 days from now, and not much less.
    for (const auto& [days, status] : {std::pair{824, 0}, std::pair{825, 1}}) {
        // This reads shown.pem as X509Text left it, which is the site's certificate. 825 days are
        // 71,280,000 seconds.
        EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "x509", "-noout", "-in", dir / "shown.pem",
                              "-checkend", std::to_string(days * kDay)})
                      .status,
                  status)
            << days;
    }
    // Only the root is given to the tool as trusted. The issuer goes in as `-untrusted`, so it
    // counts only if the tool can build the chain through it up to the root, as a browser does
    // with a chain sent by a server.
    dir.Write("ca.pem", made.authority.root);
    dir.Write("issuer.pem", made.authority.issuer.certificate);
    dir.Write("site.pem", made.site.certificate);
    for (const std::string& name : names) {
        const auto verified = RunProgram({OPENSSL_PROGRAM, "verify", "-CAfile", dir / "ca.pem",
                                          "-untrusted", dir / "issuer.pem", "-purpose", "sslserver",
                                          "-verify_hostname", name, dir / "site.pem"});
        EXPECT_EQ(verified.status, 0) << verified.output;
    }
    // The same valid chain, asked for a host the certificate does not name: the host name alone
    // makes the difference.
    const auto otherName =
        RunProgram({OPENSSL_PROGRAM, "verify", "-CAfile", dir / "ca.pem", "-untrusted",
                    dir / "issuer.pem", "-verify_hostname", "www.beta.test", dir / "site.pem"});
    EXPECT_NE(otherName.status, 0);
    // With the issuer's key, which the user's programs can read, a
    // certificate for a name outside the list is refused by OpenSSL's own
    // tool, whatever it asks.
    for (const std::string outside : {"www.beta.test", "security.debian.org"}) {
        // IssueSite signs names outside the authority's limits; it does not consult them. This
        // test needs that, since the refusal has to come from the constraints in the root and hold
        // for a certificate made by any program with the same key.
        const auto rogue = IssueSite(made.authority, {outside}, RealNow());
        ASSERT_TRUE(rogue) << rogue.problem;
        dir.Write("rogue.pem", rogue.value->certificate);
        const auto refused =
            RunProgram({OPENSSL_PROGRAM, "verify", "-CAfile", dir / "ca.pem", "-untrusted",
                        dir / "issuer.pem", "-purpose", "sslserver", dir / "rogue.pem"});
        EXPECT_NE(refused.status, 0) << outside;
        // The reason is checked too, or a chain broken in some other way would pass for a working
        // limit.
        EXPECT_THAT(refused.output, HasSubstr("permitted subtree violation")) << outside;
        // The program's own verification must reach the same verdict as the tool on the same
        // chain.
        EXPECT_FALSE(SystemVerifies(rogue.value->certificate, made.authority.issuer.certificate,
                                    dir / "ca.pem", outside));
    }
    // The counterpart of the refusals above: a SystemVerifies that said no to everything would
    // fail here.
    EXPECT_TRUE(SystemVerifies(made.site.certificate, made.authority.issuer.certificate,
                               dir / "ca.pem", "api.alpha.test"));
    // The key is the certificate's, and OpenSSL reads it.
    dir.Write("site.key", made.site.key);
    EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "pkey", "-noout", "-in", dir / "site.key"}).status, 0);
}

TEST(SiteCertificate, RefusesNamesThatAreNoHostNames) {
    const auto ca = MakeAuthority("alice", "poste-7", LimitsFor({"ok.test"}), kNow);
    ASSERT_TRUE(ca);
    // "a,DNS:evil.com" would become two names if it were pasted into a comma-separated extension
    // text. The 64 letters are one more than a DNS label may have. The others cover an empty name
    // or label, a line break, a space, a wildcard and a letter outside ASCII.
    for (const std::string& bad : std::vector<std::string>{
             "", "a,DNS:evil.com", "www.alpha.test\n", "a..b", ".a", "a.", "*.alpha.test", "é.test",
             std::string(64, 'a') + ".test", "a b"}) {
        // The bad name comes second, after a good one, so checking the first name alone would not
        // be enough.
        EXPECT_FALSE(IssueSite(*ca.value, {"ok.test", bad}, kNow)) << bad;
    }
    // Without a name there is nothing to put in the subject or to serve, so an empty list is
    // refused as well.
    EXPECT_FALSE(IssueSite(*ca.value, {}, kNow));
    // An underscore, capitals and a hyphen inside a label are accepted. These names are outside
    // the limits of ok.test, which again do not matter at this step.
    EXPECT_TRUE(IssueSite(*ca.value, {"under_score.test", "UPPER.test", "x-1.test"}, kNow));
}

TEST(Renewal, OnlyWhenTheNamesChangeTheEndIsNearOrTheAuthorityIsAnother) {
    const std::vector<std::string> names = {"www.alpha.test", "alpha.test"};
    const Made made = MakeBoth(kNow, names);
    // Made from the same names at the same time, so that only the keys differ. A row that uses a
    // part of it can fail for no other reason.
    const Made other = MakeBoth(kNow, names);
    struct Case {
        const char* what;
        Material site;
        Authority authority;
        std::vector<std::string> names;
        std::time_t now;
        Renewal expected;
    };
    // A site certificate lasts 825 days. At kNow + 794 days less an hour, a little over 31 days
    // remain and it is kept; at kNow + 796 days, 29 remain and it is renewed. Expiring also stands
    // for a certificate that is not valid yet. Names are compared without regard to order or case,
    // but one more or one fewer is a change. A key that does not fit counts as Unreadable, as does
    // a missing certificate.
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

// The mask drops the file type and keeps the permission and special bits, so files and directories
// compare with plain octal values. If stat fails, the failure is recorded and the zeroed structure
// gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Counts every entry directly in `dir`, hidden files and directories included, so a forgotten
// temporary file shows up as one too many. A "sites" directory would count as well: use it on an
// authority's directory before a site is issued there.
std::size_t FilesIn(const std::string& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
    return count;
}

TEST(AuthorityStore, MadeOnceWithTheIssuersKeyOnlyAndMadeAgainWhenTheNamesChange) {
    TempDir home;
    const std::string dir = home / "config/ormeau/ca";
    const NameLimits alpha = LimitsFor({"www.alpha.test"});
    bool replaced = false;
    auto first = LoadOrMakeAuthority(dir, "alice", "poste-7", alpha, kNow, &replaced);
    ASSERT_TRUE(first) << first.problem;
    // `replaced` is also true when there was nothing to replace: it says that the root is a new
    // one, not that an old one was lost.
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(dir + "/ormeau-ca-sites.key"), 0600u);
    EXPECT_EQ(ModeOf(dir + "/ormeau-ca-sites.pem"), 0644u);
    EXPECT_EQ(ModeOf(dir + "/ormeau-ca.pem"), 0644u);
    // What is returned and what is on disk must be the same key, or the next run would load
    // another issuer than the one in use now.
    EXPECT_EQ(home.Read("config/ormeau/ca/ormeau-ca-sites.key"), first.value->issuer.key);
    // The three files and no other: no key of the root, no temporary file.
    EXPECT_EQ(FilesIn(dir), 3u);
    EXPECT_FALSE(home.Exists("config/ormeau/ca/ormeau-ca.key"));

    auto again = LoadOrMakeAuthority(dir, "alice", "poste-7", LimitsFor({"api.alpha.test"}),
                                     kNow + kDay, &replaced);
    ASSERT_TRUE(again);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(again.value->root, first.value->root);
    // ReadAuthority only reads. It shows that the files themselves were left alone, not just that
    // the returned value is the old one.
    EXPECT_EQ(ReadAuthority(dir)->root, first.value->root);

    // A name outside the limits: another authority, the old one replaced.
    auto wider = LoadOrMakeAuthority(
        dir, "alice", "poste-7", LimitsFor({"www.alpha.test", "www.alpha.fr"}), kNow, &replaced);
    ASSERT_TRUE(wider);
    // The call before set `replaced` to false, so this shows that each call writes it anew.
    EXPECT_TRUE(replaced);
    EXPECT_NE(wider.value->root, first.value->root);
    // LimitsOf reads the limits back out of the certificate. The two names are given in the other
    // order on purpose: the limits are sets, so order must not count.
    EXPECT_EQ(LimitsOf(wider.value->root), LimitsFor({"www.alpha.fr", "www.alpha.test"}));
    EXPECT_EQ(home.Read("config/ormeau/ca/ormeau-ca.pem"), wider.value->root);
    // A name gone: narrower limits, another authority again.
    auto narrower = LoadOrMakeAuthority(dir, "alice", "poste-7", alpha, kNow, &replaced);
    ASSERT_TRUE(narrower);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(LimitsOf(narrower.value->root), alpha);
    EXPECT_EQ(FilesIn(dir), 3u);
}

TEST(AuthorityStore, AnAuthorityOfBeforeTheLimitsOrAPartMissingIsReplacedAndTheOldKeyRemoved) {
    TempDir home;
    const std::string dir = home / "ca";
    ASSERT_EQ(MakePrivateDirectory(dir), 0);
    // Builds the earlier layout with the openssl tool: a root with its private key beside it, no
    // name constraints and no separate issuer. Its common name has no eight digits.
    ASSERT_EQ(RunProgram({OPENSSL_PROGRAM, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-subj",
                          "/O=ORMEAU/OU=alice@poste-7/CN=ORMEAU alice@poste-7", "-addext",
                          "basicConstraints=critical,CA:TRUE,pathlen:0", "-keyout",
                          dir + "/ormeau-ca.key", "-out", dir + "/ormeau-ca.pem", "-days", "30"})
                  .status,
              0);
    const std::string old = home.Read("ca/ormeau-ca.pem");
    const NameLimits limits = LimitsFor({"www.alpha.test"});
    bool replaced = false;
    auto made = LoadOrMakeAuthority(dir, "alice", "poste-7", limits, kNow, &replaced);
    ASSERT_TRUE(made) << made.problem;
    EXPECT_TRUE(replaced);
    EXPECT_NE(made.value->root, old);
    // Replacing the certificate is not enough. The old root's key must go from the disk too, since
    // whoever reads it could sign for any name under a root without limits.
    EXPECT_FALSE(home.Exists("ca/ormeau-ca.key"));
    EXPECT_EQ(FilesIn(dir), 3u);

    // The issuer lost (or another one's key): the root, whose key is gone,
    // cannot sign another; a new authority is made.
    for (const char* part : {"ormeau-ca-sites.pem", "ormeau-ca-sites.key"}) {
        // Each turn starts from the complete authority that the step before left, so `before` is a
        // new root each time and exactly one part is missing.
        const std::string before = home.Read("ca/ormeau-ca.pem");
        std::filesystem::remove(dir + "/" + part);
        auto remade = LoadOrMakeAuthority(dir, "alice", "poste-7", limits, kNow, &replaced);
        ASSERT_TRUE(remade) << part << remade.problem;
        EXPECT_TRUE(replaced) << part;
        EXPECT_NE(remade.value->root, before) << part;
        // Read back from the disk, so the new root, issuer and key are shown to fit together as
        // stored, with none left from the old set.
        EXPECT_TRUE(IsAuthority(*ReadAuthority(dir))) << part;
    }
    // A readable key that belongs to another certificate. ReadAuthority must treat this as no
    // authority at all, because an issuer with the wrong key would sign certificates that do not
    // verify.
    home.Write("ca/ormeau-ca-sites.key", MakeBoth(kNow, {"a.test"}).site.key);
    EXPECT_FALSE(ReadAuthority(dir));
    EXPECT_TRUE(LoadOrMakeAuthority(dir, "alice", "poste-7", limits, kNow));
}

TEST(AuthorityStore, NeverWritesThroughALinkPlantedForItsKey) {
    TempDir home;
    const std::string dir = home / "ca";
    ASSERT_EQ(MakePrivateDirectory(dir), 0);
    home.Write("elsewhere", "untouched");
    // The link stands where the issuer's key goes. Following it would put a private key into a
    // file of someone else's choosing, so the call must fail and leave the target as it was.
    std::filesystem::create_symlink(home / "elsewhere", dir + "/ormeau-ca-sites.key");
    EXPECT_FALSE(LoadOrMakeAuthority(dir, "alice", "poste-7", LimitsFor({}), kNow));
    EXPECT_EQ(home.Read("elsewhere"), "untouched");
}

TEST(AuthorityStore, AWriteThatFailsLeavesNoTemporaryFileAPrivateKeyBehind) {
    // Each file in turn cannot be renamed into its place (a directory that
    // is not empty stands there): the key written beside it must go.
    for (const char* blocked : {"ormeau-ca-sites.key", "ormeau-ca-sites.pem", "ormeau-ca.pem"}) {
        // A new directory for each blocked file, so that what one turn leaves cannot help or
        // hinder the next. Blocking each of the three in turn tries a failure at every place in
        // the order of writing.
        TempDir home;
        const std::string dir = home / "ca";
        std::filesystem::create_directories(dir + "/" + blocked + "/full");
        EXPECT_FALSE(LoadOrMakeAuthority(dir, "alice", "poste-7", LimitsFor({"a.test"}), kNow))
            << blocked;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    TempDir home;
    const std::string dir = home / "ca";
    auto ca = LoadOrMakeAuthority(dir, "alice", "poste-7", LimitsFor({"a.test"}), kNow);
    ASSERT_TRUE(ca);
    // The site's files are named after the first name in its list, so this directory blocks the
    // key of a.test. The authority was made first and is intact: only the writing of the site can
    // fail.
    std::filesystem::create_directories(dir + "/sites/a.test.key/full");
    EXPECT_FALSE(LoadOrIssueSite(dir, *ca.value, {"a.test"}, kNow));
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/sites"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(SiteStore, KeepsACertificateThatServesAndRenewsOneThatNoLongerDoes) {
    TempDir home;
    const std::string dir = home / "ca";
    auto ca = LoadOrMakeAuthority(dir, "alice", "poste-7", LimitsFor({"www.alpha.test"}), kNow);
    ASSERT_TRUE(ca);
    bool renewed = false;
    auto first = LoadOrIssueSite(dir, *ca.value, {"www.alpha.test"}, kNow, &renewed);
    ASSERT_TRUE(first) << first.problem;
    EXPECT_TRUE(renewed);
    EXPECT_EQ(ModeOf(dir + "/sites/www.alpha.test.key"), 0600u);
    // Ten days on, 815 of the 825 days remain and the names are the same, so the stored
    // certificate is given back unchanged.
    auto same = LoadOrIssueSite(dir, *ca.value, {"www.alpha.test"}, kNow + 10 * kDay, &renewed);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(same.value->certificate, first.value->certificate);
    auto moreNames =
        LoadOrIssueSite(dir, *ca.value, {"www.alpha.test", "alpha.test"}, kNow, &renewed);
    // The first name is the same, so the new certificate goes to the same files as the old one.
    // The check on the file below shows that the old one was overwritten.
    EXPECT_TRUE(renewed);
    EXPECT_EQ(NamesOf(moreNames.value->certificate),
              (std::vector<std::string>{"www.alpha.test", "alpha.test"}));
    EXPECT_EQ(home.Read("ca/sites/www.alpha.test.pem"), moreNames.value->certificate);
    // This certificate was issued at kNow, so 800 days later 25 of its 825 days are left, too few
    // to keep it.
    LoadOrIssueSite(dir, *ca.value, {"www.alpha.test", "alpha.test"}, kNow + 800 * kDay, &renewed);
    EXPECT_TRUE(renewed);
    // The first name becomes part of a file's path, so a name with "../" would lead out of the
    // "sites" directory. It must be refused before anything is written.
    EXPECT_FALSE(LoadOrIssueSite(dir, *ca.value, {"../evil"}, kNow));
}

// The root side: what it serves and what it puts into the system store.
TEST(RootSideCheck, ServesOnlyOneSiteCertificateWithItsOwnKey) {
    TempDir dir;
    const Made made = MakeBoth(kNow, {"www.alpha.test", "alpha.test"});
    const Made other = MakeBoth(kNow, {"www.alpha.test"});
    dir.Write("site.key", made.site.key);
    // The same key as the site's own, only encrypted, so the row that uses it can be refused for
    // the encryption alone.
    const std::string encrypted = RunProgram({OPENSSL_PROGRAM, "pkey", "-in", dir / "site.key",
                                              "-aes256", "-passout", "pass:secret"})
                                      .output;
    ASSERT_THAT(encrypted, HasSubstr("ENCRYPTED PRIVATE KEY"));
    // In the other order than in the certificate, which must make no difference.
    const std::vector<std::string> names = {"alpha.test", "www.alpha.test"};
    const std::vector<std::string> otherNames = {"www.beta.test"};
    struct Case {
        const char* what;
        std::string certificate;
        std::string key;
        // nullptr leaves the names unchecked; otherwise they must be the names in the certificate.
        const std::vector<std::string>* names;
        const char* problem;  // nullptr: accepted
    };
    // Each bad row differs from the good pair in one thing, to pin one message. The issuer comes
    // with its own matching key, so only its being an authority can be the reason. Blank lines and
    // a carriage return around a PEM block are accepted, but any other text is not: lines such as
    // "SSLEngine off" or "Include" would mean something to a web server if they reached its
    // configuration. With both parts empty, the certificate is reported first.
    const Case cases[] = {
        {"the site's own", made.site.certificate, made.site.key, nullptr, nullptr},
        {"with its names", made.site.certificate, made.site.key, &names, nullptr},
        {"blank lines around", "\n\n" + made.site.certificate + "\n", "\r\n" + made.site.key,
         nullptr, nullptr},
        {"a key that is not its key", made.site.certificate, other.site.key, nullptr,
         "la clé n'est pas celle du certificat"},
        {"an authority as the site", made.authority.issuer.certificate, made.authority.issuer.key,
         nullptr, "le certificat est celui d'une autorité"},
        {"two certificates", made.site.certificate + made.authority.root, made.site.key, nullptr,
         "le certificat n'est pas un certificat PEM seul"},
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
            // Compared as DER because the PEM text may differ: one accepted row has blank lines
            // around the block.
            EXPECT_EQ(DerOf(checked.value->certificate), DerOf(made.site.certificate)) << c.what;
            // Sends the accepted pair through the renewal rules, which also shows that the
            // returned key still fits the certificate.
            EXPECT_EQ(RenewalNeeded(*checked.value, made.authority, names, kNow), Renewal::None);
        } else {
            EXPECT_FALSE(checked) << c.what;
            EXPECT_EQ(checked.problem, c.problem) << c.what;
        }
    }
}

// The root's certificate with one byte of its signature changed.
std::string WithBadSignature(const std::string& pem) {
    // The BIO reads straight from the string's memory and does not copy it, so it is used and
    // freed while `pem` is alive.
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    const ASN1_BIT_STRING* signature = nullptr;
    // The pointer leads into `cert` and is not owned here, so changing the bytes changes the
    // certificate itself, and there is nothing to free for it.
    X509_get0_signature(&signature, nullptr, cert);
    // An exclusive-or with a value other than zero always changes the byte. The tenth offset falls
    // inside the first number of the ECDSA signature, past the DER headers, so the certificate
    // still parses and only the signature check can fail.
    const_cast<unsigned char*>(ASN1_STRING_get0_data(signature))[10] ^= 0x55;
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
    std::string changed(data, static_cast<std::size_t>(size));
    BIO_free(out);
    X509_free(cert);
    return changed;
}

// A root of the program made by OpenSSL's own tool with `extensions`, and an
// issuer it signed; {root, issuer}.
std::pair<std::string, std::string> RootMadeWith(const TempDir& dir,
                                                 const std::vector<std::string>& extensions) {
    // These arguments give a root of the program's shape in name, path length and key usage, so
    // that a row differs from an accepted root only in the constraints. `-nodes` leaves the key
    // unencrypted, so the tool does not stop to ask for a password.
    std::vector<std::string> argv = {OPENSSL_PROGRAM,
                                     "req",
                                     "-x509",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:P-256",
                                     "-nodes",
                                     "-subj",
                                     "/CN=ORMEAU alice@poste-7 0badcafe",
                                     "-keyout",
                                     dir / "r.key",
                                     "-out",
                                     dir / "r.pem",
                                     "-days",
                                     "30",
                                     "-addext",
                                     "basicConstraints=critical,CA:TRUE,pathlen:1",
                                     "-addext",
                                     "keyUsage=critical,keyCertSign,cRLSign"};
    for (const std::string& e : extensions) {
        argv.push_back("-addext");
        argv.push_back(e);
    }
    EXPECT_EQ(RunProgram(argv).status, 0);
    // The files in `dir` have fixed names and are overwritten by the next call. The result is
    // returned as text, so several roots can be made one after another in one directory.
    dir.Write("i.ext",
              "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign\n");
    EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "req", "-new", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=issuer", "-keyout",
                          dir / "i.key", "-out", dir / "i.csr"})
                  .status,
              0);
    // The issuer becomes an authority only through i.ext: the request does not ask for it, and
    // signing it this way does not add it.
    EXPECT_EQ(RunProgram({OPENSSL_PROGRAM, "x509", "-req", "-in", dir / "i.csr", "-CA",
                          dir / "r.pem", "-CAkey", dir / "r.key", "-CAcreateserial", "-days", "30",
                          "-extfile", dir / "i.ext", "-out", dir / "i.pem"})
                  .status,
              0);
    return {dir.Read("r.pem"), dir.Read("i.pem")};
}

TEST(RootSideCheck, PutsOnlyAnAuthorityOfTheProgramLimitedToTheSitesOfTheRunIntoTheSystemStore) {
    TempDir dir;
    const std::vector<std::string> sites = {"www.alpha.test", "www.alpha.fr"};
    const Made made = MakeBoth(kNow, sites);
    const Made other = MakeBoth(kNow, sites);
    // A self-signed authority with another name. It has no name constraints either, but its row
    // expects the message about not being the program's, so the name must be judged before the
    // limits.
    ASSERT_EQ(RunProgram({OPENSSL_PROGRAM, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=Some Other CA",
                          "-keyout", dir / "other.key", "-out", dir / "other.pem", "-days", "30"})
                  .status,
              0);
    // Excludes all IPv4 and IPv6 addresses; `:::/::` is the address :: with the mask ::.
    // Constraints on DNS names say nothing about addresses, so without this part a certificate for
    // an IP address would be within the limits.
    const std::string closed = "excluded;IP:0.0.0.0/0.0.0.0,excluded;IP:::/::";
    const auto none = RootMadeWith(dir, {});
    const auto notCritical =
        RootMadeWith(dir, {"nameConstraints=permitted;DNS:alpha.test," + closed});
    const auto wider = RootMadeWith(dir, {"nameConstraints=critical,permitted;DNS:fr," + closed});
    const auto addressesOpen =
        RootMadeWith(dir, {"nameConstraints=critical,permitted;DNS:alpha.test"});
    const auto byHand =
        RootMadeWith(dir, {"nameConstraints=critical,permitted;DNS:alpha.test," + closed});
    // The DNS and address parts are as they should be. The permitted e-mail entry is the one thing
    // too many, so the check must refuse kinds of names it does not expect and not skip them.
    const auto otherType = RootMadeWith(
        dir, {"nameConstraints=critical,permitted;DNS:alpha.test,permitted;email:a.fr," + closed});
    struct Case {
        const char* what;
        std::string root, issuer;
        std::vector<std::string> names;  // the sites of the run
        const char* problem;             // nullptr: accepted
    };
    const char* kUnlimited =
        "le certificat ne limite pas, par des contraintes de noms critiques, les noms dont il "
        "répond";
    const Case cases[] = {
        {"the program's own", made.authority.root, made.authority.issuer.certificate, sites,
         nullptr},
        {"more sites than it names",
         made.authority.root,
         made.authority.issuer.certificate,
         {"www.alpha.test", "www.alpha.fr", "www.beta.test"},
         nullptr},
        {"made by hand, as limited", byHand.first, byHand.second, {"www.alpha.test"}, nullptr},
        {"a bad self-signature", WithBadSignature(made.authority.root),
         made.authority.issuer.certificate, sites, "le certificat n'est pas signé par lui-même"},
        {"no name constraints", none.first, none.second, sites, kUnlimited},
        {"name constraints not critical", notCritical.first, notCritical.second, sites, kUnlimited},
        {"IP addresses left open", addressesOpen.first, addressesOpen.second, sites, kUnlimited},
        {"another kind of name permitted", otherType.first, otherType.second, sites, kUnlimited},
        {"wider than the sites", wider.first, wider.second, sites,
         "le certificat répond de noms qui ne sont pas ceux des sites : fr"},
        {"a site of the run gone",
         made.authority.root,
         made.authority.issuer.certificate,
         {"www.alpha.test"},
         "le certificat répond de noms qui ne sont pas ceux des sites : www.alpha.fr"},
        {"a site certificate as the root", made.site.certificate, made.authority.issuer.certificate,
         sites, "le certificat n'est pas celui d'une autorité"},
        {"another authority's root", dir.Read("other.pem"), made.authority.issuer.certificate,
         sites, "le certificat n'est pas celui d'une autorité du programme"},
        {"two roots", made.authority.root + made.authority.root, made.authority.issuer.certificate,
         sites, "le certificat n'est pas un certificat PEM seul"},
        {"its key as the root", made.authority.issuer.key, made.authority.issuer.certificate, sites,
         "le certificat n'est pas un certificat PEM seul"},
        {"another root's issuer", made.authority.root, other.authority.issuer.certificate, sites,
         "le certificat intermédiaire n'est pas signé par l'autorité"},
        {"no issuer", made.authority.root, "", sites,
         "le certificat intermédiaire n'est pas un certificat PEM seul"},
    };
    for (const Case& c : cases) {
        const auto checked = CheckAuthorityForStore(c.root, c.issuer, c.names);
        if (c.problem == nullptr) {
            ASSERT_TRUE(checked) << c.what << ": " << checked.problem;
            // The accepted pair is the root first, then the issuer. They are compared as DER, so
            // the check may rewrite the PEM text but must not change a certificate.
            EXPECT_EQ(DerOf(checked.value->first), DerOf(c.root)) << c.what;
            EXPECT_EQ(DerOf(checked.value->second), DerOf(c.issuer)) << c.what;
        } else {
            EXPECT_EQ(checked.problem, c.problem) << c.what;
        }
    }
}

TEST(RootSideCheck, ServesOnlyASiteThatTheIssuerSignedWithinTheLimits) {
    const Made made = MakeBoth(kNow, {"www.alpha.test", "www.alpha.fr"});
    const Made other = MakeBoth(kNow, {"www.alpha.test"});
    const Authority& a = made.authority;
    struct Case {
        const char* what;
        std::vector<std::string> names;  // signed by the issuer
        // Who signs the site. The chain it is checked against is always that of `a`, so a row that
        // names the other authority tests the signature.
        const Authority* by;
        const char* problem;  // nullptr: accepted
    };
    const Case cases[] = {
        {"a listed site", {"www.alpha.test", "alpha.test"}, &a, nullptr},
        {"the public name listed", {"www.alpha.fr"}, &a, nullptr},
        {"a sibling of the public name",
         {"evil.alpha.fr"},
         &a,
         "le nom evil.alpha.fr est hors des limites de l'autorité"},
        {"below the public name",
         {"x.www.alpha.fr"},
         &a,
         "le nom x.www.alpha.fr est hors des limites de l'autorité"},
        {"a public name beside a listed one",
         {"www.alpha.test", "security.debian.org"},
         &a,
         "le nom security.debian.org est hors des limites de l'autorité"},
        {"signed by another issuer",
         {"www.alpha.test"},
         &other.authority,
         "le certificat n'est pas signé par le certificat intermédiaire"},
    };
    for (const Case& c : cases) {
        // Must succeed even for the names outside, because IssueSite does not apply the limits.
        // That leaves ChainProblem to find them.
        const auto site = IssueSite(*c.by, c.names, kNow);
        ASSERT_TRUE(site) << c.what;
        // Returns the reason as text, and an empty text means that the chain holds.
        const std::string why = ChainProblem(site.value->certificate, a.issuer.certificate, a.root);
        if (c.problem == nullptr) {
            EXPECT_EQ(why, "") << c.what;
        } else {
            EXPECT_THAT(why, HasSubstr(c.problem)) << c.what;
        }
    }
}

}  // namespace
}  // namespace ormeau::tls
