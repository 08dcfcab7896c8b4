// The site job's input: its one writer and its one reader, and what the
// reader refuses whoever wrote the text. Every input here is made by the
// writer with one field wrong, so that each refusal is the one its row names.
#include "privileged/site_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_lists.h"
#include "vhosts/site_file.h"

namespace ormeau {
namespace {

using testing::ListOf;

const SiteSettings kGood{"/var/www", "webmaster", {"127.0.0.1 a.test"}};

TEST(SiteSettings, CarriesRootEmailAndTheValidEntriesInOneFormReadBackAsTheyWere) {
    const HostList list = ListOf(
        {"# c", "127.0.0.1   www.alpha.test\talpha.test  # note", "bad entry", "::1 b.test"});
    const SiteSettings site = SiteSettingsOf(list, "webmaster", "/var/www");
    EXPECT_EQ(site.entries,
              (std::vector<std::string>{"127.0.0.1 www.alpha.test alpha.test", "::1 b.test"}));
    SiteSettings back;
    ASSERT_EQ(ReadSiteSettings(WriteSiteSettings(site), back), nullptr);
    EXPECT_EQ(back.root, "/var/www");
    EXPECT_EQ(back.email, "webmaster");
    EXPECT_EQ(back.entries, site.entries);
    EXPECT_EQ(SiteFile(back.entries, back.email, back.root),
              SiteFile(list, "webmaster", "/var/www"));
}

// The bytes themselves, written once here: what the root side accepted
// before keeps being what it accepts.
TEST(SiteSettings, KeepsItsFormByteForByte) {
    const SiteSettings site{"/var/www", "webmaster", {"127.0.0.1 a.test b.test", "::1 c.test"}};
    const std::string text = "/var/www\r\nwebmaster\r\n127.0.0.1 a.test b.test\r\n::1 c.test\r\n";
    EXPECT_EQ(WriteSiteSettings(site), text);
    SiteSettings back;
    EXPECT_EQ(ReadSiteSettings(text, back), nullptr);
    EXPECT_EQ(WriteSiteSettings(back), text);
    EXPECT_EQ(ReadSiteSettings("/var/www\r\nwebmaster\r\n", back), nullptr);
    EXPECT_TRUE(back.entries.empty());
}

// What the root side refuses, each row the good input with one field
// changed, and the reason it must give.
TEST(SiteSettings, HostileInputIsRefusedForItsOwnReason) {
    const char* kEntry = "entrée du site invalide";
    const char* kBelow = "entrée du site dont le dossier n'est pas sous Root";
    const char* kRootPath = "Root n'est pas un chemin absolu";
    const char* kRootChar = "Root contient un caractère de contrôle ou un guillemet";
    const char* kRootUp = "Root contient une partie \"..\"";
    const char* kEmail = "Email n'est pas une adresse simple";
    const char* kEnds = "lignes du site mal terminées";
    struct Case {
        const char* what;
        std::string SiteSettings::*field;  // nullptr: the entry
        std::string value;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"configuration text in a name", nullptr, "127.0.0.1 a.test>\r\nErrorLog \"|/bin/sh\"",
         kEntry},
        {"a quote in a name", nullptr, "127.0.0.1 a\"b.test", kEntry},
        {"a comment", nullptr, "# 127.0.0.1 a.test", kEntry},
        {"two blanks", nullptr, "127.0.0.1  a.test", kEntry},
        {"a blank first", nullptr, " 127.0.0.1 a.test", kEntry},
        {"a blank last", nullptr, "127.0.0.1 a.test ", kEntry},
        {"a TAB", nullptr, "127.0.0.1\ta.test", kEntry},
        {"no name", nullptr, "127.0.0.1", kEntry},
        {"an empty entry", nullptr, "", kEntry},
        {"a wrong address", nullptr, "999.1.1.1 a.test", kEntry},
        {"a lone CR", nullptr, "127.0.0.1 a.test\r127.0.0.1 b.test", kEnds},
        {"a lone LF", nullptr, "127.0.0.1 a.test\n127.0.0.1 b.test", kEnds},
        {"a folder that is Root", nullptr, "127.0.0.1 localhost", kBelow},
        {"a folder above Root", nullptr, "127.0.0.1 ..", kBelow},
        {"a folder of an empty part", nullptr, "127.0.0.1 a..b", kBelow},
        {"a relative Root", &SiteSettings::root, "var/www", kRootPath},
        {"an empty Root", &SiteSettings::root, "", kRootPath},
        {"a Windows Root", &SiteSettings::root, "C:\\www\\", kRootPath},
        {"a .. in Root", &SiteSettings::root, "/var/www/../../etc", kRootUp},
        {"a .. at Root's end", &SiteSettings::root, "/var/www/..", kRootUp},
        {"a quote in Root", &SiteSettings::root, "/var/www\"", kRootChar},
        {"a control character in Root", &SiteSettings::root, "/var/\x1bwww", kRootChar},
        {"a line in Root", &SiteSettings::root, "/var/www\rInclude /x", kEnds},
        {"a blank in Email", &SiteSettings::email, "web master", kEmail},
        {"configuration text in Email", &SiteSettings::email, "w>", kEmail},
        {"an empty Email", &SiteSettings::email, "", kEmail},
        {"an empty host in Email", &SiteSettings::email, "web@", kEmail},
        {"a line in Email", &SiteSettings::email, "web\nmaster", kEnds},
    };
    for (const Case& c : cases) {
        SiteSettings site = kGood;
        if (c.field != nullptr) {
            site.*c.field = c.value;
        } else {
            site.entries.push_back(c.value);
        }
        SiteSettings back;
        EXPECT_STREQ(ReadSiteSettings(WriteSiteSettings(site), back), c.why) << c.what;
    }
    // Malformed on purpose, so not through the writer: the text ends
    // inside a line, or before Email.
    SiteSettings back;
    EXPECT_STREQ(ReadSiteSettings(WriteSiteSettings(kGood) + "127.0.0.1 b.test", back), kEnds);
    EXPECT_STREQ(ReadSiteSettings("/var/www\r\n", back), "Root et Email manquent");
    EXPECT_STREQ(ReadSiteSettings("", back), "Root et Email manquent");
    // What looks odd but is an absolute path and a simple address is taken.
    SiteSettings odd{"/home/dev/mes sites/..x", "web.master+x@exemple.test", {}};
    EXPECT_EQ(ReadSiteSettings(WriteSiteSettings(odd), back), nullptr);
}

}  // namespace
}  // namespace ormeau
