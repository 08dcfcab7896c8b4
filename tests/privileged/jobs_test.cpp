// The privileged jobs' table and what the site job tells of Apache's refusal.
#include "privileged/jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "privileged/apache_site.h"
#include "privileged/helper_protocol.h"
#include "privileged/site_settings.h"

namespace ormeau {
namespace {

// The site job's input, as the window writes it.
std::string Site(std::string root, std::string email, std::vector<std::string> entries) {
    // Building the input with the program's own writer keeps these cases in step with the format
    // the site job reads. The braces fill the settings in order: root, email, entries.
    return WriteSiteSettings({std::move(root), std::move(email), std::move(entries)});
}

// Mode and word must lead to the same row, so the lookup is run both ways for the three modes.
TEST(PrivilegedJobs, EachKindOfHostsWriteIsTheRowOfItsWord) {
    for (const auto mode : {HostsWrite::Mode::Replace, HostsWrite::Mode::SpliceBlock,
                            HostsWrite::Mode::RemoveBlock}) {
        EXPECT_EQ(jobs::JobOf(mode).mode, mode);
        // Addresses are compared, not contents: both lookups have to return the very same row, so
        // a copy would fail here.
        EXPECT_EQ(jobs::JobNamed(jobs::JobOf(mode).word), &jobs::JobOf(mode));
    }
    // The words are spelled out because the round trip above would still pass if two of them were
    // swapped.
    EXPECT_EQ(jobs::JobOf(HostsWrite::Mode::Replace).word, "remplacer");
    EXPECT_EQ(jobs::JobOf(HostsWrite::Mode::SpliceBlock).word, "bloc");
    EXPECT_EQ(jobs::JobOf(HostsWrite::Mode::RemoveBlock).word, "vider-bloc");
    // "site" joins the list here because no hosts mode leads to it; it is found by its word alone.
    for (const std::string word : {"remplacer", "bloc", "vider-bloc", "site"}) {
        const jobs::Job* job = jobs::JobNamed(word);
        // A fatal check, since the next line dereferences the pointer.
        ASSERT_NE(job, nullptr) << word;
        EXPECT_EQ(job->word, word);
    }
    // The lookup is case-sensitive.
    EXPECT_EQ(jobs::JobNamed("Site"), nullptr);
    // Every job's word is one the helper reads whole.
    for (const std::string_view word : helper::kJobWords) {
        ASSERT_NE(jobs::JobNamed(word), nullptr) << word;
        EXPECT_LE(word.size(), helper::kLongestJobWord);
    }
    EXPECT_EQ(jobs::JobNamed(""), nullptr);
    // The target is a C string, so its characters are compared rather than its address.
    EXPECT_STREQ(jobs::SiteJob().target, "/etc/apache2");
}

TEST(PrivilegedJobs, EachJobRefusesTheInputThatIsNotItsOwn) {
    struct Case {
        const char* word;
        std::string input;
        bool refused;
        // Compared only when the input is accepted; the 0 in refused rows is a filler.
        std::uint64_t lines;
    };
    // For "bloc" each line must end in CR LF, and each counts: two hosts lines give 2. A mark is
    // refused at the start of a line, yet the end mark with more words after it, or with a space
    // before it, passes as ordinary text. "vider-bloc" takes text without a final line break and
    // reports 0. "site" counts its entries, and one bad entry refuses the whole input, even after
    // a good one.
    const std::vector<Case> cases = {
        {"bloc", "127.0.0.1 a.test\r\n::1 b.test\r\n", false, 2},
        {"bloc", "127.0.0.1 a.test\n", true, 0},
        {"bloc", "127.0.0.1 a.test\r\nx", true, 0},
        // A line that reads as a mark would end the block or start another.
        {"bloc", "127.0.0.1 a.test\r\n# ORMEAU : fin\r\n", true, 0},
        {"bloc", "# ORMEAU : début des hôtes de la liste\r\n", true, 0},
        {"bloc", "# ORMEAU : fin de la liste\r\n # ORMEAU : fin\r\n", false, 2},
        {"vider-bloc", "127.0.0.1 localhost", false, 0},
        {"vider-bloc", "127.0.0.1 localhost\r\n", true, 0},
        // A lone CR or LF: the program's own reader would read two lines.
        {"vider-bloc", "127.0.0.1 localhost\r127.0.0.1 x.test", true, 0},
        {"vider-bloc", "127.0.0.1 localhost\r", true, 0},
        {"vider-bloc", "127.0.0.1 localhost\n127.0.0.1 x.test", true, 0},
        {"bloc", "127.0.0.1 a.test\r127.0.0.1 b.test\r\n", true, 0},
        {"bloc", "127.0.0.1 a.test\n\r\n", true, 0},
        {"site", Site("/var/www", "webmaster", {"127.0.0.1 a.test\r127.0.0.1 b.test"}), true, 0},
        {"site", Site("/var/www\rInclude /x", "webmaster", {}), true, 0},
        {"site", Site("/var/www", "web\nmaster", {}), true, 0},
        // Malformed on purpose: a header line that is not the authority's.
        {"https", "autorite 1\r\nx", true, 0},
        // A site whose folder would be Root itself.
        {"site", Site("/var/www", "webmaster", {"127.0.0.1 localhost"}), true, 0},
        {"remplacer", "anything\nat all", false, 0},
        {"site", Site("/var/www", "webmaster", {"127.0.0.1 a.test"}), false, 1},
        {"site", Site("/var/www", "webmaster", {"127.0.0.1 a.test", "Include /etc/shadow"}), true,
         0},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a count left by the previous job can't satisfy the check.
        std::uint64_t lines = 0;
        // A null result means accepted; otherwise it is the reason for refusing. The count comes
        // back through the second argument. The row's word must name a known job, as the lookup is
        // dereferenced at once.
        const char* why = jobs::JobNamed(c.word)->refusal(c.input, lines);
        EXPECT_EQ(why != nullptr, c.refused) << c.word << ": " << c.input;
        if (!c.refused) {
            EXPECT_EQ(lines, c.lines) << c.word;
        }
    }
}

// What Apache's configuration test says, and the line the box shows.
TEST(FirstErrorLine, IsApachesErrorNeverAWarningBeforeIt) {
    // This notice carries an AH code but no "warn" label, so a code alone can't mark a line as the
    // error.
    const std::string unresolved =
        "AH00558: apache2: Could not reliably determine the server's fully qualified domain "
        "name, using 127.0.1.1. Set the 'ServerName' directive globally to suppress this message\n";
    // It names a configuration file and line, as a real error does, and still has to be passed
    // over.
    const std::string noEffect =
        "AH00548: NameVirtualHost has no effect and will be removed in the next release "
        "/etc/apache2/sites-enabled/ormeau.conf:1\n";
    // The code comes after a system error prefix, so the line doesn't start with it. No newline
    // ends the text, which lets it serve as the expected result too.
    const std::string errorLog =
        "(2)No such file or directory: AH02291: Cannot access directory '/nulle-part/' for error "
        "log of vhost defined at /etc/apache2/sites-enabled/zz.conf:1";
    struct Case {
        std::string said;
        std::string line;
    };
    // In the second case the syntax error ends in a colon, so the next line is joined to it with a
    // space and the "Action" line is dropped. Warnings followed by "Syntax OK" give an empty
    // string. The closing "Configuration Failed" is the answer only when no more precise error
    // comes before it, as in the fourth case; in the first, the error log line wins.
    const std::vector<Case> cases = {
        {noEffect + unresolved + errorLog + "\nAH00014: Configuration check failed\n", errorLog},
        {noEffect + "AH00526: Syntax error on line 3 of /etc/apache2/sites-enabled/ormeau.conf:\n"
                    "Invalid command 'Foo', perhaps misspelled\nAction 'configtest' failed.\n",
         "AH00526: Syntax error on line 3 of /etc/apache2/sites-enabled/ormeau.conf: Invalid "
         "command 'Foo', perhaps misspelled"},
        {"AH00112: Warning: DocumentRoot [/var/www/x/] does not exist\r\nSyntax OK\r\n", ""},
        {"[Sun Dec 20 10:00:00 2026] [core:warn] [pid 1] AH00111: Config variable ${X} is not "
         "defined\nAH00016: Configuration Failed\n",
         "AH00016: Configuration Failed"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(site::FirstErrorLine(c.said), c.line) << c.said;
}

}  // namespace
}  // namespace ormeau
