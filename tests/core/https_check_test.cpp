// The HTTPS trust checks of the core: which site is probed, and what the
// window is told, with a fake of the local HTTPS service.
#include "core/https_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_https.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using ::testing::ElementsAre;
using testing::FakeHttpsTrust;
using testing::FakePlatform;
using testing::TempDir;

// Strings are pushed one by one in the order given, so the position in the braces is the row's
// position in the list.
HostList ListOf(std::initializer_list<std::string_view> lines) {
    HostList list;
    for (const std::string_view line : lines) list.push_back(line);
    return list;
}

TEST(FirstHttpsSite, IsTheFirstEntryWithAnAddressAndCertifiableNames) {
    struct Case {
        const char* what;
        HostList list;
        std::optional<std::string> address;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"empty", ListOf({}), std::nullopt, {}},
        {"after comments, blanks and mistakes",
         ListOf({"# ORMEAU", "", "   \t", "127.0.0.1", "999.0.0.1 a.test", "127.0.0.1 a,b.test",
                 "127.0.0.1 ok.test bad/name", "127.0.0.1\twww.alpha.test  alpha.test # alpha",
                 "127.0.0.1 www.beta.test"}),
         "127.0.0.1",
         {"www.alpha.test", "alpha.test"}},
        {"IPv6", ListOf({"::1 www.six.test"}), "::1", {"www.six.test"}},
        {"none valid", ListOf({"# a", "x y"}), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto site = FirstHttpsSite(c.list);
        // Once this holds, a site that is present means c.address is present too, so both can be
        // dereferenced below the next line.
        ASSERT_EQ(site.has_value(), c.address.has_value()) << c.what;
        if (!site) continue;
        EXPECT_EQ(site->address, *c.address) << c.what;
        EXPECT_EQ(site->names, c.names) << c.what;
    }
}

class HttpsCheck : public ::testing::Test {
protected:
    HttpsCheck() : fake_(dir_.path().string()) {
        fake_.platform.https = &https_;
        state_.hostList = ListOf({"# sites", "127.0.0.1 www.alpha.test alpha.test"});
    }
    // Members are built in declaration order and fake_ is constructed from dir_'s path, so dir_
    // must stay declared above it.
    TempDir dir_;
    FakePlatform<> fake_;
    FakeHttpsTrust https_;
    AppState state_;
};

// The places are checked before the site is probed. The "# sites" row is passed over, so the probe
// gets the names of the second row.
TEST_F(HttpsCheck, OnDemandSaysSoWhenEveryPlaceTrustsTheAuthority) {
    CheckHttpsTrust(state_, fake_.platform);
    EXPECT_THAT(https_.calls, ElementsAre("check", "probe"));
    EXPECT_EQ(https_.probed.at(0).names.at(0), "www.alpha.test");
    EXPECT_THAT(fake_.desktop.infoMessages,
                ElementsAre("Le certificat local des sites est reconnu par le système et par "
                            "chaque navigateur trouvé"));
}

TEST_F(HttpsCheck, OnDemandNamesEachPlaceThatDoesNotInOneFailure) {
    https_.untrusting = {
        "Firefox, profil « default-esr » : le certificat local n'est pas reconnu ; "
        "fermez Firefox puis cliquez sur « Lancer Apache... »"};
    https_.probeLine = "https://www.alpha.test/ : pas de réponse";
    try {
        CheckHttpsTrust(state_, fake_.platform);
        // FAIL() returns from the test rather than throwing, so the catch below does not take it
        // for the expected failure.
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kHttpsNotTrusted);
        EXPECT_EQ(f.Describe(),
                  "Erreur 1501 : Le certificat local des sites n'est pas reconnu partout\n"
                  "Firefox, profil « default-esr » : le certificat local n'est pas reconnu ; "
                  "fermez Firefox puis cliquez sur « Lancer Apache... »\n"
                  "https://www.alpha.test/ : pas de réponse");
    }
    // The trouble travels in the exception alone: no message of success may be shown beside it.
    EXPECT_TRUE(fake_.desktop.infoMessages.empty());
}

TEST_F(HttpsCheck, AfterTheServerStartedNothingIsSaidWhenAllTrustIt) {
    TrustAfterServerStarted(state_, fake_.platform);
    EXPECT_THAT(https_.calls, ElementsAre("fill", "probe"));
    EXPECT_TRUE(fake_.desktop.calls.empty());

    // The fixture's recorded calls pile up, so this second run comes after the exact checks above.
    // One line left by the fill is enough to throw, even one saying that the certificate was just
    // added.
    https_.afterFill = {"Chromium : le certificat local vient d'y être ajouté"};
    EXPECT_THROW(TrustAfterServerStarted(state_, fake_.platform), Failure);
}

TEST_F(HttpsCheck, WithoutLocalHttpsOrASiteNothingIsProbed) {
    state_.hostList = ListOf({"# nothing"});
    CheckHttpsTrust(state_, fake_.platform);
    EXPECT_THAT(https_.calls, ElementsAre("check"));
    fake_.platform.https = nullptr;
    CheckHttpsTrust(state_, fake_.platform);
    TrustAfterServerStarted(state_, fake_.platform);
    // The count covers all three calls above, since nothing is reset between them: together they
    // reach the desktop once.
    EXPECT_TRUE(fake_.desktop.calls.size() == 1);
}

}  // namespace
}  // namespace ormeau
