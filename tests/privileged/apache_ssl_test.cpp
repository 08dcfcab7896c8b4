// The root side of the sites' HTTPS, in temporary directories laid out as
// Debian's Apache and ca-certificates lay them out: what it accepts, what it
// writes and with which modes, and what it refuses.
#include "privileged/apache_ssl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "privileged/jobs.h"
#include "support/fakes.h"
#include "tls/certificates.h"

namespace ormeau::ssl {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;

// A small authority and two site certificates are made in memory, written as the input text, and
// followed from there: ParseHttpsInput reads the text back, CheckHttpsMaterial weighs it against
// the list's sites, and InstallSiteFiles writes the files. Tests that install run the check first
// on the same material. Other tests put several inputs of one run through the job's gather and
// refusal, turn Apache modules on and off, and add the authority to a system store whose update
// command is a small script. Success is an empty string or a null pointer; anything else is the
// message, in French. The certificates are all issued at this one fixed time.
constexpr std::time_t kNow = 1'800'000'000;

// lstat does not follow a link, so a link put in a file's place would show its own mode. The mask
// drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One authority, limited to three names, with a certificate for two of them and another for the
// third. Material() builds a new copy at each call, so a test can spoil its own and still take
// good parts from the fixture.
struct Fixture {
    Fixture() {
        auto ca = tls::MakeAuthority(
            "alice", "poste-7", tls::LimitsFor({"www.alpha.test", "alpha.test", "www.beta.test"}),
            kNow);
        authority = *ca.value;
        alpha = *tls::IssueSite(authority, {"www.alpha.test", "alpha.test"}, kNow).value;
        beta = *tls::IssueSite(authority, {"www.beta.test"}, kNow).value;
    }
    tls::HttpsMaterial Material() const {
        return {authority.root,
                authority.issuer.certificate,
                {{{"www.alpha.test", "alpha.test"}, alpha.certificate, alpha.key},
                 {{"www.beta.test"}, beta.certificate, beta.key}}};
    }
    // The names site by site, in the order of Material(). The order counts: the same sites swapped
    // are refused.
    const std::vector<std::vector<std::string>> expected = {{"www.alpha.test", "alpha.test"},
                                                            {"www.beta.test"}};
    tls::Authority authority;
    tls::Material alpha, beta;
};

TEST(HttpsInput, ReadsBackWhatItWroteAndRefusesWhatItDidNot) {
    const Fixture f;
    // Null means accepted. Comparing the certificates and keys byte for byte shows that the
    // lengths written match what the reader takes.
    const std::string text = tls::FormatHttpsInput(f.Material());
    tls::HttpsMaterial read;
    ASSERT_EQ(tls::ParseHttpsInput(text, read), nullptr);
    EXPECT_EQ(read.authority, f.authority.root);
    EXPECT_EQ(read.issuer, f.authority.issuer.certificate);
    ASSERT_EQ(read.sites.size(), 2u);
    EXPECT_EQ(read.sites[0].names, f.expected[0]);
    EXPECT_EQ(read.sites[1].key, f.beta.key);

    const std::string& root = f.authority.root;
    const std::string& issuer = f.authority.issuer.certificate;
    // An authority and issuer without sites, which the reader accepts by itself. When a bad site
    // line is added to it below, the refusal is therefore due to that line.
    const std::string header = tls::FormatHttpsInput({root, issuer, {}});
    // A site of the writer's with names the reader must refuse.
    const auto site = [&](std::vector<std::string> names) {
        return tls::FormatHttpsInput({root, issuer, {{std::move(names), "a", "b"}}});
    };
    // The rest malformed on purpose, which the writer never makes: cut
    // short, lengths that lie or are not plain decimals, no authority.
    const std::string hostile[] = {
        "",
        text + "x",
        text.substr(0, text.size() - 1),
        "autorite 99999999\n" + root,
        "autorite " + std::to_string(root.size()) + "\n" + root,
        "autorite " + std::to_string(root.size()) + "\n" + root + "site a.test 1 1\nab",
        site({"../../etc/passwd"}),
        site({"a.test", ""}),
        site({}),
        header + "site a.test 01 1\nab",
        header + "site a.test -1 1\nab",
        "site a.test 1 1\nab",
    };
    for (const std::string& bad : hostile) {
        // The start of the text is enough to tell the case, and keeps a whole certificate out of
        // the message.
        EXPECT_NE(tls::ParseHttpsInput(bad, read), nullptr) << bad.substr(0, 80);
    }
    // An authority alone (no site yet) is an input.
    EXPECT_EQ(tls::ParseHttpsInput(header, read), nullptr);
}

TEST(HttpsMaterial, AcceptsOnlyTheListsSitesEachWithItsOwnCertificate) {
    const Fixture f;
    tls::HttpsMaterial good = f.Material();
    // Accepted unchanged, so that each refusal below comes from the one change made.
    EXPECT_EQ(CheckHttpsMaterial(good, f.expected), "");

    struct Case {
        const char* what;
        std::function<void(tls::HttpsMaterial&)> change;
        const char* problem;
    };
    // Where a certificate is replaced, its own key goes with it. The pair still matches, and the
    // check has to reach the names or the authority mark instead of stopping at the key.
    const Case cases[] = {
        {"a site missing", [](auto& m) { m.sites.pop_back(); }, "ne sont pas ceux des sites"},
        {"the sites swapped", [](auto& m) { std::swap(m.sites[0], m.sites[1]); },
         "ne sont pas ceux des sites"},
        {"beta's key for alpha", [&](auto& m) { m.sites[0].key = f.beta.key; },
         "la clé n'est pas celle du certificat"},
        {"beta's certificate under alpha's names",
         [&](auto& m) {
             m.sites[0].certificate = f.beta.certificate;
             m.sites[0].key = f.beta.key;
         },
         "ne nomme pas les sites"},
        {"the authority as a site",
         [&](auto& m) {
             m.sites[1].certificate = f.authority.issuer.certificate;
             m.sites[1].key = f.authority.issuer.key;
         },
         "celui d'une autorité"},
        {"a site as the authority", [&](auto& m) { m.authority = f.alpha.certificate; },
         "autorité refusée"},
        {"the root as the issuer", [&](auto& m) { m.issuer = f.authority.root; },
         "autorité refusée : le certificat intermédiaire n'est pas signé par l'autorité"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        tls::HttpsMaterial m = f.Material();
        c.change(m);
        EXPECT_THAT(CheckHttpsMaterial(m, f.expected), HasSubstr(c.problem)) << c.what;
    }
    // A site of the run whose name the authority does not vouch for, its
    // certificate signed with the issuer's key (which the user's programs
    // can read): refused.
    tls::HttpsMaterial beyond = f.Material();
    // IssueSite does sign a name outside the authority's limits, so it falls to the check to
    // refuse it.
    const auto rogue = tls::IssueSite(f.authority, {"www.beta.fr"}, kNow);
    beyond.sites.push_back({{"www.beta.fr"}, rogue.value->certificate, rogue.value->key});
    auto expected = f.expected;
    // The site is added to the expected list too; otherwise the comparison of the lists would
    // refuse it first, and the limits would not be tested.
    expected.push_back({"www.beta.fr"});
    EXPECT_EQ(CheckHttpsMaterial(beyond, expected),
              "certificat de www.beta.fr refusé : le nom www.beta.fr est hors des limites de "
              "l'autorité");
}

TEST(SiteFiles, PrivateKeysInTheProgramsOwnDirectoryAndOnlyTheListsSites) {
    const Fixture f;
    TempDir apache;
    tls::HttpsMaterial m = f.Material();
    ASSERT_EQ(CheckHttpsMaterial(m, f.expected), "");
    // The material is installed only once it is checked. The directory and the keys are then for
    // their owner alone, while the certificates, which are public, may be read by others.
    ASSERT_EQ(InstallSiteFiles(apache.path().string(), m), "");
    const std::string dir = apache / "ormeau-ssl";
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(dir + "/www.alpha.test.key"), 0600u);
    EXPECT_EQ(ModeOf(dir + "/www.alpha.test.pem"), 0644u);
    EXPECT_EQ(apache.Read("ormeau-ssl/www.beta.test.key"), m.sites[1].key);
    // A site's files are named after its first name, with .key and .pem.
    EXPECT_EQ(KeyFile(apache.path().string(), "www.beta.test"), dir + "/www.beta.test.key");

    EXPECT_TRUE(HasSiteFiles(apache.path().string(), "www.alpha.test"));
    // alpha.test is in the certificate but is not the site's first name, so no file is named after
    // it.
    EXPECT_FALSE(HasSiteFiles(apache.path().string(), "alpha.test"));
    // Joined to the directory as it stands, this name would lead back to files that do exist. It
    // is refused for its form, not for want of files.
    EXPECT_FALSE(HasSiteFiles(apache.path().string(), "../ormeau-ssl/www.alpha.test"));
    // A key that is not the certificate's is no HTTPS site.
    apache.Write("ormeau-ssl/www.beta.test.key", f.alpha.key);
    // Both files are there and each is well formed; the pair is what fails. Looking only for their
    // presence would say true.
    EXPECT_FALSE(HasSiteFiles(apache.path().string(), "www.beta.test"));

    // Beta leaves the list: its files go, nothing else does.
    apache.Write("ormeau-ssl/LISEZMOI", "kept");
    // The list holds the sites to keep. LISEZMOI is not named as a site's file is, and stays.
    RemoveOtherSiteFiles(apache.path().string(), {"www.alpha.test"});
    EXPECT_FALSE(apache.Exists("ormeau-ssl/www.beta.test.key"));
    EXPECT_FALSE(apache.Exists("ormeau-ssl/www.beta.test.pem"));
    EXPECT_TRUE(apache.Exists("ormeau-ssl/www.alpha.test.key"));
    EXPECT_TRUE(apache.Exists("ormeau-ssl/LISEZMOI"));

    // A link planted in the directory's place is not followed.
    TempDir other;
    // The real directory has to go before a link can take its name.
    fs::remove_all(dir);
    fs::create_directory_symlink(other.path(), dir);
    EXPECT_THAT(InstallSiteFiles(apache.path().string(), m), HasSubstr("ormeau-ssl"));
    // A refusal is not enough: nothing may have been written through the link before it.
    EXPECT_TRUE(fs::is_empty(other.path()));
}

// Tells whether a name still leads to the same file. A file replaced by a new one has another
// inode even when the bytes are equal, which a comparison of contents would miss.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST(SiteFiles, TheBytesServedAlreadyAreNeitherWrittenAgainNorServedForOtherNames) {
    const Fixture f;
    TempDir apache;
    const std::string at = apache.path().string();
    tls::HttpsMaterial m = f.Material();
    // The third argument is Apache's directory, where the check can find what is already served.
    // It is empty at this first call, so all the material is new.
    ASSERT_EQ(CheckHttpsMaterial(m, f.expected, at), "");
    ASSERT_EQ(InstallSiteFiles(at, m), "");
    const std::string key = KeyFile(at, "www.alpha.test");
    const std::string dir = at + "/ormeau-ssl";
    const ino_t before = InodeOf(key);

    // The same again: checked, nothing rewritten.
    tls::HttpsMaterial same = f.Material();
    ASSERT_EQ(CheckHttpsMaterial(same, f.expected, at), "");
    ASSERT_EQ(InstallSiteFiles(at, same), "");
    EXPECT_EQ(InodeOf(key), before);
    EXPECT_TRUE(HasSiteFiles(at, "www.alpha.test"));

    // The bytes served, handed for other names: refused all the same.
    tls::HttpsMaterial renamed = f.Material();
    // The expected names below are changed in the same way, so the lists agree and the certificate
    // is the one already served. Only comparing the names with the certificate again can refuse
    // it.
    renamed.sites[0].names = {"www.alpha.test", "autre.test"};
    EXPECT_THAT(
        CheckHttpsMaterial(renamed, {{"www.alpha.test", "autre.test"}, {"www.beta.test"}}, at),
        HasSubstr("ne nomme pas les sites"));

    // Another key beside the certificate served: checked in full, refused.
    tls::HttpsMaterial swapped = f.Material();
    swapped.sites[0].key = f.beta.key;
    EXPECT_THAT(CheckHttpsMaterial(swapped, f.expected, at), HasSubstr("pas celle du certificat"));

    // A new certificate for a site: its files replaced, the other's left.
    const tls::Material alpha2 =
        *tls::IssueSite(f.authority, {"www.alpha.test", "alpha.test"}, kNow).value;
    tls::HttpsMaterial changed = f.Material();
    // The certificate and key change together, as the pair must match.
    changed.sites[0].certificate = alpha2.certificate;
    changed.sites[0].key = alpha2.key;
    // Taken before the installation, to show afterwards that the site that did not change was left
    // alone.
    const ino_t beta = InodeOf(KeyFile(at, "www.beta.test"));
    ASSERT_EQ(CheckHttpsMaterial(changed, f.expected, at), "");
    ASSERT_EQ(InstallSiteFiles(at, changed), "");
    EXPECT_EQ(apache.Read("ormeau-ssl/www.alpha.test.key"), alpha2.key);
    EXPECT_EQ(InodeOf(KeyFile(at, "www.beta.test")), beta);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(apache.path() / "ormeau-ssl"))
        files += e.path().filename() != ".checked";
    // Two sites with a .pem and a .key each make 4. The .checked file is left out of the count and
    // looked at by itself below.
    EXPECT_EQ(files, 4u) << "no file of the writing left behind";
    EXPECT_EQ(ModeOf(dir + "/.checked"), 0600u);
}

TEST(HttpsInput, ManySitesGoAsSeveralInputsEachReadAloneAndTogetherAllTheSites) {
    const Fixture f;
    tls::HttpsMaterial m;
    m.authority = f.authority.root;
    m.issuer = f.authority.issuer.certificate;
    // The sites share beta's certificate under names it does not hold. Splitting and parsing do
    // not compare the two, so one certificate is enough here.
    for (int i = 0; i < 30; ++i)
        m.sites.push_back({{"s" + std::to_string(i) + ".test"}, f.beta.certificate, f.beta.key});
    const std::string text = tls::FormatHttpsInput(m);
    // Each part repeats the authority and the issuer, which takes room from the sites. A quarter
    // of the text as the bound therefore gives at least four parts.
    const std::size_t bound = text.size() / 4;
    const auto parts = tls::SplitHttpsInput(text, bound);
    ASSERT_GE(parts.size(), 4u);
    std::vector<std::string> names;
    for (const auto& pieces : parts) {
        std::string part;
        // A part comes as views to be put end to end; the bound is for their total length.
        for (std::string_view piece : pieces) part += piece;
        EXPECT_LE(part.size(), bound);
        tls::HttpsMaterial read;
        ASSERT_EQ(tls::ParseHttpsInput(part, read), nullptr);
        EXPECT_EQ(read.authority, f.authority.root);
        EXPECT_EQ(read.issuer, f.authority.issuer.certificate);
        // Collected across the parts, so that the comparison below shows no site lost, doubled or
        // out of order.
        for (const tls::ServedSite& site : read.sites) names.push_back(site.names.front());
    }
    ASSERT_EQ(names.size(), m.sites.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], m.sites[i].names.front());
    // Within the bound, or not readable: one input, whole.
    EXPECT_EQ(tls::SplitHttpsInput(text, text.size()).size(), 1u);
    EXPECT_EQ(tls::SplitHttpsInput(text.substr(0, text.size() - 1), bound).size(), 1u);
}

TEST(HttpsJob, RefusesBeforeAnyJobWhatIsNotASiteCertificateWithItsOwnKey) {
    const Fixture f;
    std::uint64_t lines = 0;
    const auto refusal = [&](const tls::HttpsMaterial& m) {
        // Null means accepted and is turned into an empty text, since a std::string cannot be made
        // from a null pointer.
        const char* why = HttpsInputRefusal(tls::FormatHttpsInput(m), lines);
        return std::string(why ? why : "");
    };
    EXPECT_EQ(refusal(f.Material()), "");
    EXPECT_EQ(refusal({"", "", {}}), "");  // HTTPS off
    tls::HttpsMaterial wrongKey = f.Material();
    wrongKey.sites[0].key = f.beta.key;
    EXPECT_THAT(refusal(wrongKey), HasSubstr("la clé n'est pas celle du certificat"));
    tls::HttpsMaterial authorityAsSite = f.Material();
    // The issuer's certificate comes with its own key, so the pair matches and the refusal is for
    // its being an authority.
    authorityAsSite.sites[1] = {
        {"www.beta.test"}, f.authority.issuer.certificate, f.authority.issuer.key};
    EXPECT_THAT(refusal(authorityAsSite), HasSubstr("celui d'une autorité"));
    tls::HttpsMaterial otherNames = f.Material();
    // No list of sites is given at this stage, so the names are compared with those in the
    // certificate.
    otherNames.sites[1].names = {"api.beta.test"};
    EXPECT_THAT(refusal(otherNames), HasSubstr("ne nomme pas les sites"));
    tls::HttpsMaterial noAuthority = f.Material();
    // An empty authority is accepted above, where there are no sites either. With sites it is
    // refused.
    noAuthority.authority.clear();
    EXPECT_THAT(refusal(noAuthority), HasSubstr("autorité attendu"));
    // The authority's key offered as its certificate.
    tls::HttpsMaterial keyAsAuthority = f.Material();
    keyAsAuthority.authority = f.authority.issuer.key;
    EXPECT_THAT(refusal(keyAsAuthority), HasSubstr("autorité refusée"));
}

// A run of more sites than one input holds, split with a small bound, as
// the helper takes it: every input gathered, then each refused or not in the
// run's light, through the job's own row.
TEST(HttpsJob, SeveralInputsOfOneRunWeighTheAuthorityAgainstAllTheirSites) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back("www.site" + std::to_string(i) + ".test");
    // A new authority at each call: two made with the same limits are still different ones, which
    // the last case below uses.
    const auto Authority = [](const std::vector<std::string>& limits) {
        return *tls::MakeAuthority("alice", "poste-7", tls::LimitsFor(limits), kNow).value;
    };
    const auto Material = [](const tls::Authority& ca, const std::vector<std::string>& sites) {
        tls::HttpsMaterial m{ca.root, ca.issuer.certificate, {}};
        for (const std::string& name : sites) {
            const auto site = tls::IssueSite(ca, {name}, kNow);
            m.sites.push_back({{name}, site.value->certificate, site.value->key});
        }
        return m;
    };
    const jobs::Job& job = jobs::HttpsJob();
    // Each input's text, split so that no input holds more than two sites.
    const auto Inputs = [](const tls::HttpsMaterial& m) {
        const std::string text = tls::FormatHttpsInput(m);
        // The bytes one site takes on average: the length of the whole text, less that of the
        // authority and issuer alone, divided by the number of sites.
        const std::size_t site =
            (text.size() - tls::FormatHttpsInput({m.authority, m.issuer, {}}).size()) /
            m.sites.size();
        std::vector<std::string> inputs;
        // The bound is three sites short of the whole text, so one input cannot hold it all and a
        // split has to take place.
        for (const auto& pieces : tls::SplitHttpsInput(text, text.size() - 3 * site)) {
            std::string& input = inputs.emplace_back();
            for (std::string_view piece : pieces) input += piece;
        }
        return inputs;
    };
    // All the inputs are gathered before the first is judged. In a single loop the first would be
    // weighed against its own sites alone and refused for an authority that is too wide. The first
    // refusal ends the run; an empty text means that none was refused.
    const auto RunRefusal = [&](const std::vector<std::string>& inputs) {
        jobs::RunNotes notes;
        for (const std::string& input : inputs) job.gather(input, notes);
        for (const std::string& input : inputs) {
            std::uint64_t lines = 0;
            if (const char* why = jobs::RefusalInRun(job, input, lines, notes))
                return std::string(why);
        }
        return std::string();
    };

    const tls::Authority exact = Authority(names);
    const std::vector<std::string> split = Inputs(Material(exact, names));
    // With a single input the rest of the test would show nothing about runs.
    ASSERT_GE(split.size(), 2u);
    // Each input alone: the authority answers for more than its sites.
    std::uint64_t lines = 0;
    // The authority's limits name six sites and this input holds only some of them, so without the
    // run's notes it is too wide.
    EXPECT_THAT(
        std::string(job.refusal(split.front(), lines) ? job.refusal(split.front(), lines) : ""),
        HasSubstr("autorité refusée"));

    std::vector<std::string> otherAuthority = split;
    // The last input is sound in itself, with the same names and limits. Only comparing it with
    // the other inputs of the run shows that its authority is not theirs.
    otherAuthority.back() = Inputs(Material(Authority(names), names)).back();
    std::vector<std::string> outside = names;
    // The sites gain a name that the limits do not have.
    outside.push_back("www.ailleurs.test");
    std::vector<std::string> wider = names;
    // Here the limits gain a name that no site has.
    wider.push_back("www.autre.test");
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        std::string problem;  // empty: accepted
    } cases[] = {
        {"limits exactly the run's sites", split, ""},
        {"limits wider than the run's sites", Inputs(Material(Authority(wider), names)),
         "autorité refusée"},
        {"a site outside the limits", Inputs(Material(exact, outside)), "hors des limites"},
        {"an input of another authority", otherAuthority, "pas la même autorité"},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.inputs.size(), 2u) << c.what;
        // HasSubstr("") matches any text, so an accepted run needs a comparison of its own.
        if (c.problem.empty()) {
            EXPECT_EQ(RunRefusal(c.inputs), "") << c.what;
        } else {
            EXPECT_THAT(RunRefusal(c.inputs), HasSubstr(c.problem)) << c.what;
        }
    }
}

TEST(ApacheModule, EnabledAsA2enmodDoesWithTheModulesItDependsOn) {
    TempDir apache;
    fs::create_directories(apache.path() / "mods-available");
    fs::create_directories(apache.path() / "mods-enabled");
    apache.Write("mods-available/ssl.load",
                 "# Depends: setenvif mime socache_shmcb\nLoadModule ssl_module "
                 "/usr/lib/apache2/modules/mod_ssl.so\n");
    apache.Write("mods-available/ssl.conf", "<IfModule mod_ssl.c>\n</IfModule>\n");
    apache.Write("mods-available/socache_shmcb.load", "LoadModule socache_shmcb_module x.so\n");
    // These two have their .load enabled but not their .conf, so a module that is half enabled
    // must be completed, not skipped.
    for (const char* m : {"setenvif", "mime"}) {
        apache.Write(std::string("mods-available/") + m + ".load", "LoadModule x y\n");
        apache.Write(std::string("mods-available/") + m + ".conf", "\n");
        fs::create_symlink(std::string("../mods-available/") + m + ".load",
                           apache.path() / "mods-enabled" / (std::string(m) + ".load"));
    }
    bool changed = false;
    ASSERT_EQ(EnableModule(apache.path().string(), "ssl", changed), "");
    EXPECT_TRUE(changed);
    for (const char* link :
         {"ssl.load", "ssl.conf", "socache_shmcb.load", "setenvif.conf", "mime.conf"}) {
        const fs::path at = apache.path() / "mods-enabled" / link;
        ASSERT_TRUE(fs::is_symlink(at)) << link;
        // The links are relative, as a2enmod makes them: ssl.load leads to
        // ../mods-available/ssl.load.
        EXPECT_EQ(fs::read_symlink(at), fs::path("../mods-available") / link);
    }
    // This module has no .conf among the available ones, and a link to it would lead nowhere.
    EXPECT_FALSE(apache.Exists("mods-enabled/socache_shmcb.conf"));
    // Reset by the test, to see whether a call that finds everything in place sets it again.
    changed = false;
    ASSERT_EQ(EnableModule(apache.path().string(), "ssl", changed), "");
    EXPECT_FALSE(changed);
    // A name with path parts is refused for its form, before any file is sought; the well-formed
    // name below is refused for its missing .load file.
    EXPECT_THAT(EnableModule(apache.path().string(), "../../x", changed), HasSubstr("impropre"));
    EXPECT_THAT(EnableModule(apache.path().string(), "absent", changed), HasSubstr("absent.load"));
}

TEST(ApacheModule, HttpsOffDisablesWhatTheProgramEnabledUnlessAnotherSiteNeedsIt) {
    TempDir apache;
    const std::string dir = apache.path().string();
    // Puts the links back to one starting state, so the cases below do not depend on each other.
    // Clearing sites-enabled matters most, since a site left there would keep the modules on.
    const auto layout = [&] {
        fs::remove_all(apache.path() / "mods-enabled");
        fs::remove_all(apache.path() / "sites-enabled");
        fs::create_directories(apache.path() / "mods-available");
        fs::create_directories(apache.path() / "mods-enabled");
        fs::create_directories(apache.path() / "sites-enabled");
        apache.Write("mods-available/ssl.load", "# Depends: socache_shmcb mime\nLoadModule x y\n");
        apache.Write("mods-available/ssl.conf", "\n");
        apache.Write("mods-available/socache_shmcb.load", "LoadModule x y\n");
        apache.Write("mods-available/mime.load", "LoadModule x y\n");
        // mime was there before: the program did not enable it.
        fs::create_symlink("../mods-available/mime.load", apache.path() / "mods-enabled/mime.load");
        bool changed = false;
        ASSERT_EQ(EnableModule(dir, "ssl", changed), "");
        // The record lists what this call enabled, a dependency before the module that needs it.
        // mime is not in it, and so is not disabled later.
        ASSERT_EQ(apache.Read("ormeau-ssl/modules"), "socache_shmcb\nssl\n");
    };
    const auto enabled = [&](const char* link) {
        // True for a link even when its target is missing, so the links themselves are what is
        // tested.
        return fs::is_symlink(apache.path() / "mods-enabled" / link);
    };
    int tests = 0;
    // Stands for Apache's test of its configuration, says yes and counts how often it is asked.
    const auto accepts = [&] {
        ++tests;
        return true;
    };

    layout();
    AfterSiteAccepted(dir, {"www.alpha.test"}, accepts);  // a site still served
    EXPECT_TRUE(enabled("ssl.load"));
    // With a site still served nothing is to be disabled, so Apache is not even asked.
    EXPECT_EQ(tests, 0);

    AfterSiteAccepted(dir, {}, accepts);
    EXPECT_EQ(tests, 1);
    for (const char* gone : {"ssl.load", "ssl.conf", "socache_shmcb.load"})
        EXPECT_FALSE(enabled(gone)) << gone;
    EXPECT_TRUE(enabled("mime.load"));
    EXPECT_FALSE(apache.Exists("ormeau-ssl/modules"));

    // Apache refuses the configuration without them: they come back.
    layout();
    // This test says no, as Apache would if another part of its configuration needed the modules.
    AfterSiteAccepted(dir, {}, [] { return false; });
    for (const char* back : {"ssl.load", "ssl.conf", "socache_shmcb.load", "mime.load"})
        EXPECT_TRUE(enabled(back)) << back;

    // Another site of the machine speaks of SSLEngine (commented out, it
    // does not): they stay.
    layout();
    apache.Write("sites-available-default-ssl.conf", "<VirtualHost *:443>\n\tSSLEngine on\n");
    // The site is reached through a link, as Debian enables one, so its content has to be read
    // through the link.
    fs::create_symlink(apache.path() / "sites-available-default-ssl.conf",
                       apache.path() / "sites-enabled/default-ssl.conf");
    AfterSiteAccepted(dir, {}, accepts);
    EXPECT_TRUE(enabled("ssl.load"));
    layout();
    apache.Write("sites-enabled/other.conf", "# SSLEngine on\n");
    // The program's own site file does not count as another site, even with the directive in it,
    // and the commented line in other.conf does not count either. Nothing keeps the modules on.
    apache.Write("sites-enabled/ormeau.conf", "SSLEngine on\n");
    AfterSiteAccepted(dir, {}, accepts);
    EXPECT_FALSE(enabled("ssl.load"));
}

TEST(SystemStore, TheAuthorityGoesInOnceAndTheStoreIsUpdated) {
    const Fixture f;
    TempDir dir;
    const std::string store = dir / "ca-certificates";
    // The script adds a line at each run, so the content of runs tells how often the store was
    // updated.
    dir.Write("update", "#!/bin/sh\necho ran >> \"" + (dir / "runs") + "\"\n");
    fs::permissions(dir.path() / "update", fs::perms::owner_all);
    const std::string certs = dir / "certs";
    fs::create_directories(certs);
    ASSERT_EQ(InstallAuthority(store, 1000, f.authority.root, dir / "update", certs), "");
    EXPECT_EQ(dir.Read("ca-certificates/ormeau-1000.crt"), f.authority.root);
    EXPECT_EQ(ModeOf(store + "/ormeau-1000.crt"), 0644u);
    EXPECT_EQ(dir.Read("runs"), "ran\n");
    // The same authority again is a success without an update: runs still has one line.
    ASSERT_EQ(InstallAuthority(store, 1000, f.authority.root, dir / "update", certs), "");
    EXPECT_EQ(dir.Read("runs"), "ran\n");

    // The links that update-ca-certificates made for the earlier content go
    // (so that it makes them, hash included, again), and only those.
    fs::create_symlink(store + "/ormeau-1000.crt", certs + "/ormeau-1000.pem");
    // The hash link leads to the .pem name, not to the .crt file. To find it, the removal has to
    // go through ormeau-1000.pem.
    fs::create_symlink("ormeau-1000.pem", certs + "/a1b2c3d4.0");
    fs::create_symlink("/usr/share/ca-certificates/x.crt", certs + "/x.pem");
    fs::create_symlink("x.pem", certs + "/99887766.0");
    // The authority of another number is left alone, although its name differs by one digit.
    fs::create_symlink(store + "/ormeau-1001.crt", certs + "/ormeau-1001.pem");
    const auto remade = tls::MakeAuthority("alice", "poste-7", tls::LimitsFor({"a.test"}), kNow);
    ASSERT_EQ(InstallAuthority(store, 1000, remade.value->root, dir / "update", certs), "");
    EXPECT_EQ(dir.Read("runs"), "ran\nran\n");
    // The script makes no links, so what is seen here is the removal alone.
    EXPECT_FALSE(fs::is_symlink(certs + "/ormeau-1000.pem"));
    EXPECT_FALSE(fs::is_symlink(certs + "/a1b2c3d4.0"));
    for (const char* kept : {"x.pem", "99887766.0", "ormeau-1001.pem"})
        EXPECT_TRUE(fs::is_symlink(certs + "/" + kept)) << kept;

    // Taken out: its file and its links, none left dangling.
    fs::create_symlink(store + "/ormeau-1000.crt", certs + "/ormeau-1000.pem");
    fs::create_symlink("ormeau-1000.pem", certs + "/a1b2c3d4.0");
    ASSERT_EQ(RemoveAuthority(store, 1000, dir / "update", certs), "");
    EXPECT_FALSE(dir.Exists("ca-certificates/ormeau-1000.crt"));
    EXPECT_FALSE(fs::is_symlink(certs + "/ormeau-1000.pem"));
    EXPECT_FALSE(fs::is_symlink(certs + "/a1b2c3d4.0"));
    EXPECT_EQ(dir.Read("runs"), "ran\nran\nran\n");
    // With nothing left to take out, the call succeeds and does not run the update.
    ASSERT_EQ(RemoveAuthority(store, 1000, dir / "update", certs), "");
    EXPECT_EQ(dir.Read("runs"), "ran\nran\nran\n");

    dir.Write("failing", "#!/bin/sh\necho first\necho 'the last words'\nexit 3\n");
    fs::permissions(dir.path() / "failing", fs::perms::owner_all);
    // Another authority again, so that its content is new and the update does run.
    const auto other = tls::MakeAuthority("alice", "poste-7", tls::LimitsFor({}), kNow);
    // The message is the command and the last line it wrote; "first" is left out.
    EXPECT_EQ(InstallAuthority(store, 1000, other.value->root, dir / "failing", certs),
              dir / "failing" + " : the last words");
}

}  // namespace
}  // namespace ormeau::ssl
