// Local HTTPS for one user, with the real authority, certutil and a home
// laid out as Firefox lays it out.
#include "platform/local_https.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fakes.h"
#include "tls/certificates.h"

namespace ormeau {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

void AddProfile(const TempDir& home, const std::string& name) {
    std::filesystem::create_directories(home.path() / ".mozilla/firefox" / name);
    const std::string ini = home.Exists(".mozilla/firefox/profiles.ini")
                                ? home.Read(".mozilla/firefox/profiles.ini")
                                : std::string();
    home.Write(".mozilla/firefox/profiles.ini",
               ini + "[Profile" + name + "]\nName=" + name + "\nIsRelative=1\nPath=" + name + "\n");
}

TEST(LocalHttps, MakesTheAuthorityOnFirstNeedFillsTheProfilesAndNamesANewOne) {
    TempDir home;
    AddProfile(home, "default-esr");
    LocalHttpsPlaces places;
    places.home = home.path().string();
    places.authorityDir = home / ".config/ormeau/ca";
    places.user = "alice";
    places.machine = "poste-7";
    places.stores.home = places.home;
    places.stores.chromiumPrograms = {};
    LocalHttpsTrust https(places);

    const auto before = https.UntrustingBrowsers();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_THAT(before[0], HasSubstr("Aucun certificat local n'a encore été créé"));
    EXPECT_FALSE(home.Exists(".config"));

    EXPECT_TRUE(https.TrustInBrowsers().empty());
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/ormeau-ca.key"));
    EXPECT_TRUE(https.UntrustingBrowsers().empty());
    EXPECT_EQ(tls::CommonNameOf(https.AuthorityCertificate()), "ORMEAU alice@poste-7");

    AddProfile(home, "neuf");
    EXPECT_THAT(https.UntrustingBrowsers(),
                ElementsAre("Firefox, profil « neuf » : le certificat local n'est pas reconnu ; "
                            "fermez Firefox puis cliquez sur « Lancer Apache... »"));

    const SiteCertificate site = https.CertificateFor({"www.alpha.test", "alpha.test"});
    EXPECT_EQ(tls::NamesOf(site.certificate),
              (std::vector<std::string>{"www.alpha.test", "alpha.test"}));
    EXPECT_TRUE(tls::CheckSiteForServing(site.certificate, site.key));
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
    EXPECT_FALSE(home.Exists(".config"));

    // Made, not yet served: nothing in the sites' folder; kept once served.
    const auto input = https.MakeHelperInput(&sites, [](std::size_t, std::size_t) { return true; });
    ASSERT_TRUE(input);
    EXPECT_THAT(*input, HasSubstr("site www.alpha.test "));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/ormeau-ca.pem"));
    EXPECT_FALSE(home.Exists(".config/ormeau/ca/sites/beta.test.pem"));
    https.KeepMadeCertificates([] {});
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites/beta.test.pem"));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites.stamps"));

    // The authority there before a cancelled click stays.
    EXPECT_FALSE(https.MakeHelperInput(&sites, [](std::size_t, std::size_t) { return false; }));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/ormeau-ca.key"));
    EXPECT_TRUE(home.Exists(".config/ormeau/ca/sites/beta.test.key"));
}

}  // namespace
}  // namespace ormeau
