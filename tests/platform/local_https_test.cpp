// Local HTTPS for one user, with the real authority, certutil and a home
// laid out as Firefox lays it out.
#include "platform/local_https.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fakes.h"
#include "tls/certificates.h"
#include "tls/https_input.h"

namespace ormeau {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

// Appends to profiles.ini rather than overwriting it, so a profile added later leaves the earlier
// ones listed. After "default-esr" and then "neuf", the file holds [Profiledefault-esr] followed
// by [Profileneuf], each with a Path relative to the Firefox folder. Only the folder is made: no
// certificate database is put in it.
void AddProfile(const TempDir& home, const std::string& name) {
    std::filesystem::create_directories(home.path() / ".mozilla/firefox" / name);
    const std::string ini = home.Exists(".mozilla/firefox/profiles.ini")
                                ? home.Read(".mozilla/firefox/profiles.ini")
                                : std::string();
    home.Write(".mozilla/firefox/profiles.ini",
               ini + "[Profile" + name + "]\nName=" + name + "\nIsRelative=1\nPath=" + name + "\n");
}

// Built from the home's path alone, so a second call gives equal places; the test below relies on
// this to find the same stores again. The list of Chromium programs is emptied so that the exact
// numbers of lines expected below rest on the Firefox profiles.
LocalHttpsPlaces PlacesIn(const TempDir& home) {
    LocalHttpsPlaces places;
    places.home = home.path().string();
    places.authorityDir = home / ".config/ormeau/ca";
    places.user = "alice";
    places.machine = "poste-7";
    places.stores.home = places.home;
    places.stores.chromiumPrograms = {};
    return places;
}

// Takes the helper's input through its own parser, so each use also checks that the two agree on
// the format. A null result from the parser means success. EXPECT is used because ASSERT cannot
// stand in a function that returns a value.
tls::HttpsMaterial Input(LocalHttpsTrust& https,
                         const std::vector<std::vector<std::string>>& sites) {
    tls::HttpsMaterial material;
    EXPECT_EQ(tls::ParseHttpsInput(https.HelperInput(&sites), material), nullptr);
    return material;
}

// One long scenario: each step starts from the files and stores the previous one left in `home`,
// so the order of the steps matters.
TEST(LocalHttps, OneAuthorityForTheListsNamesFillsEveryProfileOnACheckTooAndIsReplacedForANewName) {
    TempDir home;
    AddProfile(home, "default-esr");
    LocalHttpsTrust https(PlacesIn(home));

    // With no authority yet, the check gives a single line for the whole home and must create
    // nothing, not even the .config folder.
    const auto before = https.UntrustingBrowsers();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_THAT(before[0], HasSubstr("Aucun certificat local n'a encore été créé"));
    EXPECT_FALSE(home.Exists(".config"));

    const std::vector<std::vector<std::string>> sites = {{"www.alpha.test", "alpha.test"},
                                                         {"www.alpha.fr"}};
    const tls::HttpsMaterial first = Input(https, sites);
    // The limits cover the names of all sites together: two sites with two names and one name give
    // one authority limited to three names.
    EXPECT_EQ(tls::LimitsOf(first.authority),
              tls::LimitsFor({"www.alpha.test", "alpha.test", "www.alpha.fr"}));
    ASSERT_EQ(first.sites.size(), 2u);
    // An empty string means that the chain from the site through the issuer up to the authority
    // holds.
    for (const tls::ServedSite& site : first.sites)
        EXPECT_EQ(tls::ChainProblem(site.certificate, first.issuer, first.authority), "");
    // No ormeau-ca.key stays in the authority's folder, while the next test does find
    // ormeau-ca-sites.key there.
    EXPECT_FALSE(home.Exists(".config/ormeau/ca/ormeau-ca.key"));
    // Nothing changed: the same certificates, none made.
    const tls::HttpsMaterial same = Input(https, sites);
    EXPECT_EQ(same.authority, first.authority);
    EXPECT_EQ(same.sites[1].certificate, first.sites[1].certificate);

    EXPECT_TRUE(https.TrustInBrowsers().empty());
    EXPECT_TRUE(https.UntrustingBrowsers().empty());
    EXPECT_EQ(https.AuthorityCertificate(), first.authority);
    // The common name read from the certificate is also the name the stores are searched by, so it
    // is kept for the lookups after the authority has been replaced.
    const std::string nickname = tls::CommonNameOf(first.authority);
    EXPECT_TRUE(tls::IsAuthorityNameOf(nickname, "alice", "poste-7"));

    // A profile made since: the check fills it itself, as the user.
    AddProfile(home, "neuf");
    EXPECT_TRUE(https.UntrustingBrowsers().empty());
    // back() counts on the profile added last being listed last; the label is asserted before the
    // store is used.
    const auto neuf = trust::FindTrustStores(PlacesIn(home).stores).back();
    ASSERT_EQ(neuf.label, "Firefox, profil « neuf »");
    EXPECT_TRUE(trust::CheckStore(neuf, first.authority, nickname).trusted);

    // DNS over HTTPS in a profile: said, with what to do.
    home.Write(".mozilla/firefox/neuf/prefs.js",
               "// Mozilla User Preferences\nuser_pref(\"network.trr.mode\", 2);\n");
    EXPECT_THAT(https.UntrustingBrowsers(),
                ElementsAre(HasSubstr("Firefox, profil « neuf » : le DNS via HTTPS est actif "
                                      "(network.trr.mode = 2)")));
    // prefs.js still says 2: the value in user.js wins over it, so the line about DNS over HTTPS
    // goes away.
    home.Write(".mozilla/firefox/neuf/user.js", "user_pref(\"network.trr.mode\", 5);\n");
    EXPECT_TRUE(https.UntrustingBrowsers().empty());

    // A name outside the limits: a new authority, every site signed again,
    // the old authority out of every store.
    const tls::HttpsMaterial wider =
        Input(https, {{"www.alpha.test", "alpha.test"}, {"www.alpha.fr"}, {"www.beta.fr"}});
    EXPECT_NE(wider.authority, first.authority);
    EXPECT_NE(wider.sites[0].certificate, first.sites[0].certificate);
    for (const tls::ServedSite& site : wider.sites)
        EXPECT_EQ(tls::ChainProblem(site.certificate, wider.issuer, wider.authority), "");
    EXPECT_TRUE(https.TrustInBrowsers().empty());
    // Both profiles are looked at, the old authority under its old name and the new one under its
    // own, because adding the new one without removing the old would leave both trusted.
    for (const auto& store : trust::FindTrustStores(PlacesIn(home).stores)) {
        EXPECT_FALSE(trust::CheckStore(store, first.authority, nickname).trusted) << store.label;
        EXPECT_TRUE(
            trust::CheckStore(store, wider.authority, tls::CommonNameOf(wider.authority)).trusted)
            << store.label;
    }

    // An authority of before the limits: the check says to replace it.
    TempDir old;
    // Only the root certificate is laid in this home, with no issuer beside it and no Firefox
    // profile, and one line is expected.
    LocalHttpsPlaces oldPlaces = PlacesIn(old);
    std::filesystem::create_directories(oldPlaces.authorityDir);
    old.Write(".config/ormeau/ca/ormeau-ca.pem", first.authority);
    EXPECT_THAT(LocalHttpsTrust(oldPlaces).UntrustingBrowsers(),
                ElementsAre(HasSubstr("n'est pas limitée aux sites de la liste")));

    // The names are those of the first site, so the certificate already made comes back unchanged.
    // A name with a space in it is refused with a Failure.
    const SiteCertificate site = https.CertificateFor({"www.alpha.test", "alpha.test"});
    EXPECT_EQ(site.certificate, wider.sites[0].certificate);
    EXPECT_THROW(https.CertificateFor({"bad name"}), Failure);
}

TEST(LocalHttps, AFirstClickCancelledLeavesNoAuthorityAndAServedOneKeepsItsCertificates) {
    TempDir home;
    LocalHttpsPlaces places;
    places.home = home.path().string();
    places.authorityDir = home / ".config/ormeau/ca";
    places.user = "alice";
    places.machine = "poste-7";
    places.stores.home = places.home;
    LocalHttpsTrust https(places);
    const std::vector<std::vector<std::string>> sites = {{"www.alpha.test"}, {"beta.test"}};

    // Annuler: nothing of the click is left, not even the authority it made.
    EXPECT_FALSE(https.MakeHelperInput(&sites, [](std::size_t, std::size_t) { return false; }));
    // The callback returned false, which gives an empty result; the folders made on the way are
    // gone too.
    EXPECT_FALSE(home.Exists(".config"));

    // Made, not yet served: nothing in the sites' folder; kept once served.
    const auto input = https.MakeHelperInput(&sites, [](std::size_t, std::size_t) { return true; });
    ASSERT_TRUE(input);
    EXPECT_THAT(*input, HasSubstr("site www.alpha.test "));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/ormeau-ca.pem"));
    // The input already carries the new certificates, but the sites' folder gets them only from
    // KeepMadeCertificates, which has to be called after MakeHelperInput.
    EXPECT_FALSE(home.Exists(".config/ormeau/ca/sites/beta.test.pem"));
    https.KeepMadeCertificates([] {});
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites/beta.test.pem"));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites.stamps"));

    // The authority there before a cancelled click stays.
    EXPECT_FALSE(https.MakeHelperInput(&sites, [](std::size_t, std::size_t) { return false; }));
    // This cancel comes when both sites have kept certificates: the result is empty again, but the
    // files from the earlier click remain.
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/ormeau-ca-sites.key"));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites/beta.test.key"));
}

}  // namespace
}  // namespace ormeau
