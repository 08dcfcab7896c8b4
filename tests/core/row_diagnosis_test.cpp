#include "core/row_diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/line_rules.h"
#include "core/parallel.h"
#include "core/text.h"
#include "support/host_lists.h"

namespace ormeau {
namespace {

using testing::ListOf;

TEST(ListDiagnosis, TellsWhatIsWrongWithEachRow) {
    struct Row {
        std::string line;
        RowLook look;
        std::string reasons;
    };
    const std::vector<Row> rows = {
        {"127.0.0.1\tlocalhost", RowLook::Plain, ""},
        {"127.0.1.1\tdebian", RowLook::Plain, ""},
        {"", RowLook::Comment, "Ligne vide : ignorée"},
        {"# The following lines are desirable for IPv6 capable hosts", RowLook::Comment,
         "Commentaire : ligne ignorée"},
        // The same name for IPv6 is no repetition.
        {"::1     localhost ip6-localhost ip6-loopback", RowLook::Plain, ""},
        {"ff02::1 ip6-allnodes", RowLook::Plain, ""},
        {"ff02::2 ip6-allrouters", RowLook::Plain, ""},
        // Two names where one was probably meant: doubtful, written all the
        // same; so are the repetitions. Rows that cannot work are left out,
        // and say so.
        {"127.0.0.1 www.gam ma.test", RowLook::Doubtful,
         "Plusieurs noms : « www.gam » et « ma.test » ; un seul nom était-il voulu ?\n" +
             std::string(kDoubtfulText)},
        {"127.0.0.1 http://www.delta.test/", RowLook::Wrong,
         "Nom de site invalide : « : » n'est pas permis\n" + std::string(kLeftOutText)},
        {"127.0.0.1 www.eps.test/", RowLook::Wrong,
         "Nom de site invalide : « / » n'est pas permis\n" + std::string(kLeftOutText)},
        {"127.0.0.300 x.test", RowLook::Wrong, "Adresse IP invalide\n" + std::string(kLeftOutText)},
        {"127.0.0.1 ", RowLook::Wrong, "Nom de site manquant\n" + std::string(kLeftOutText)},
        {" ", RowLook::Comment, "Ligne vide : ignorée"},
        {"127.0.0.1 WWW.Gam", RowLook::Doubtful,
         "Nom déjà présent à la ligne 8\n" + std::string(kDoubtfulText)},
        {"10.0.0.1 a.test ma.test LOCALHOST", RowLook::Doubtful,
         "Nom déjà présent à la ligne 8\nNom déjà présent à la ligne 1\n" +
             std::string(kDoubtfulText)},
        // A comment holding an entry is that entry switched off.
        {"\t# 127.0.0.1 debian", RowLook::SwitchedOff, "désactivée"},
        {"# 127.0.0.1", RowLook::Comment, "Commentaire : ligne ignorée"},
        // A line left out holds no name for the rows below.
        {"bad a_b.test debian # comment", RowLook::Wrong,
         "Adresse IP invalide\n" + std::string(kLeftOutText)},
        {"127.0.0.1 <Inconnu>", RowLook::Wrong,
         "Nom de site invalide : « < » n'est pas permis\n" + std::string(kLeftOutText)},
        {"127.0.0.1 www.eps.test", RowLook::Plain, ""},
        {"127.0.0.1 a_b.test", RowLook::Doubtful,
         "Nom douteux : « a_b.test » contient « _ », que des navigateurs refusent\n" +
             std::string(kDoubtfulText)},
        {"127.0.0.1 imprimante.local", RowLook::Doubtful,
         "Nom en .local : « imprimante.local » est aussi cherché par mDNS (Avahi), qui peut "
         "répondre avant\n" +
             std::string(kDoubtfulText)},
        // Only the label "local" is looked up by mDNS, not a name ending in it.
        {"127.0.0.1 intralocal", RowLook::Plain, ""},
        {"127.0.0.1 site.intralocal", RowLook::Plain, ""},
        {"127.0.0.1 LOCAL", RowLook::Doubtful,
         "Nom en .local : « LOCAL » est aussi cherché par mDNS (Avahi), qui peut répondre "
         "avant\n" +
             std::string(kDoubtfulText)},
        // A line kept from a file that had the program's block: it would end
        // the block, or start another.
        {"# ORMEAU : fin", RowLook::Wrong,
         "Ligne identique à une marque du bloc d'ORMEAU\n" + std::string(kLeftOutText)},
        {"# ORMEAU : début des hôtes de la liste", RowLook::Wrong,
         "Ligne identique à une marque du bloc d'ORMEAU\n" + std::string(kLeftOutText)},
        {"# ORMEAU : fin de la liste", RowLook::Comment, "Commentaire : ligne ignorée"},
    };
    std::vector<std::string> lines;
    for (const Row& r : rows) lines.push_back(r.line);
    const HostList list = ListOf(lines);
    ListDiagnosis diagnosis(list);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].line);
        const RowDiagnosis d = diagnosis.Diagnose(i);
        EXPECT_EQ(d.look, rows[i].look);
        EXPECT_EQ(d.reasons, rows[i].reasons);
    }
    EXPECT_FALSE(diagnosis.Indexed());
}

// The first earlier row giving each name, by reading every row above.
std::vector<std::string> ExpectedRepetitions(const HostList& list) {
    std::vector<std::string> expected;
    for (std::size_t row = 0; row < list.size(); ++row) {
        std::string text;
        const EntryFields f = SplitEntryLine(list[row]);
        std::string_view names = f.names;
        for (std::string_view n = NextWord(names); !n.empty(); n = NextWord(names)) {
            for (std::size_t r = 0; r < row; ++r) {
                const EntryFields e = SplitEntryLine(list[r]);
                if ((e.address.find(':') == std::string_view::npos) !=
                    (f.address.find(':') == std::string_view::npos)) {
                    continue;
                }
                bool found = false;
                std::string_view others = e.names;
                for (std::string_view m = NextWord(others); !m.empty(); m = NextWord(others)) {
                    found = found || (m.size() == n.size() &&
                                      std::equal(m.begin(), m.end(), n.begin(), [](char a, char b) {
                                          return std::tolower(a) == std::tolower(b);
                                      }));
                }
                if (found) {
                    text += " " + std::to_string(r + 1);
                    break;
                }
            }
        }
        expected.push_back(text);
    }
    return expected;
}

std::string RepetitionsOf(const std::string& reasons) {
    std::string text;
    const std::string mark = kDuplicateNameText;
    for (std::size_t at = reasons.find(mark); at != std::string::npos;
         at = reasons.find(mark, at + 1)) {
        const std::size_t end = reasons.find('\n', at);
        text += " " + reasons.substr(at + mark.size(),
                                     end == std::string::npos ? end : end - at - mark.size());
    }
    return text;
}

// Rows taken out of the middle, appended and put back at their old places,
// in a list long enough for the index: every row's repetitions are those that
// reading the rows above gives, with the row numbers of the moment.
TEST(ListDiagnosis, TheIndexKeepsRowNumbersRightThroughEveryChange) {
    std::mt19937 random(16);
    const auto line = [&random] {
        const int kind = static_cast<int>(random() % 10);
        const std::string name = "s" + std::to_string(random() % 700) + ".test";
        if (kind == 0) return std::string("# ") + name;
        if (kind == 1) return "::1\t" + name;
        if (kind == 2) return "127.0.0.1 " + name + " A" + std::to_string(random() % 50) + ".Test";
        return "127.0.0.1 " + name;
    };
    HostList list;
    for (int i = 0; i < 3000; ++i) list.push_back(line());
    ListDiagnosis diagnosis(list);
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        const std::vector<std::string> expected = ExpectedRepetitions(list);
        // Deep rows first, so that the index answers for them.
        for (std::size_t row = list.size(); row-- > 0;) {
            ASSERT_EQ(RepetitionsOf(diagnosis.Diagnose(row).reasons), expected[row])
                << "row " << row << ": " << list[row];
        }
        EXPECT_TRUE(diagnosis.Indexed());
    };
    check("start");
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 40; ++k) {
            const std::size_t row = random() % list.size();
            const std::string taken(list[row]);
            list.erase(row);
            diagnosis.Removed(row);
            if (k % 3 == 0) {
                // Put back at its place, as taking another row does, or
                // now and then anywhere.
                const std::size_t at = k % 5 == 0 ? random() % (list.size() + 1) : row;
                std::vector<std::string> all = list.ToVector();
                all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), k % 2 ? taken : line());
                list = ListOf(all);
                diagnosis.Inserted(at);
            } else {
                list.push_back(k % 2 ? taken : line());
                diagnosis.Appended(list.size() - 1, 1);
            }
        }
        check("changes");
    }
}

// Deep in a list over the rows read above, the index answers: an entry put
// back under its old place with a name another row gives makes that row a
// repetition; one put back without the name it had frees the row that
// repeated it.
TEST(ListDiagnosis, DeepRowsFollowAnEntryPutBackWithAnotherName) {
    HostList list;
    for (int i = 0; i < 3000; ++i) list.push_back("127.0.0.1 s" + std::to_string(i) + ".test");
    list.push_back("127.0.0.1 s1500.test");  // row 3001 repeats row 1501
    ListDiagnosis diagnosis(list);
    const auto repeats = [&](std::size_t row) {
        return RepetitionsOf(diagnosis.Diagnose(row).reasons);
    };
    ASSERT_EQ(repeats(3000), " 1501");
    ASSERT_TRUE(diagnosis.Indexed());
    ASSERT_EQ(repeats(2999), "");

    // The row of s1500 taken out and put back as s2999.test.
    list.erase(1500);
    diagnosis.Removed(1500);
    EXPECT_EQ(repeats(2999), "") << "s1500.test now first given by the last row";
    list.insert(1500, "127.0.0.1 s2999.test");
    diagnosis.Inserted(1500);
    EXPECT_EQ(repeats(2999), " 1501") << "s2999.test is now given first by row 1501";
    EXPECT_EQ(repeats(3000), "") << "s1500.test is no longer given above";

    // And back as it was.
    list.erase(1500);
    diagnosis.Removed(1500);
    list.insert(1500, "127.0.0.1 s1500.test");
    diagnosis.Inserted(1500);
    EXPECT_EQ(repeats(2999), "");
    EXPECT_EQ(repeats(3000), " 1501");
}

// Two sites of one list whose VirtualHost directives give them one folder,
// or one inside the other's: the later row is doubtful and names the other
// site. The same name for another address is the same site.
TEST(ListDiagnosis, ASiteSharingAnotherSitesFolderIsDoubtful) {
    struct Case {
        std::vector<std::string> lines;
        std::string reason;  // of the last row; empty: no folder shared
    };
    const std::vector<Case> cases = {
        {{"127.0.0.1 app.test", "127.0.0.1 app.localhost"},
         "Même dossier que le site « app.test » (ligne 1) : Root/app"},
        {{"127.0.0.1 www.blog.test", "127.0.0.1 wp.blog.test"},
         "Même dossier que le site « www.blog.test » (ligne 1) : Root/blog"},
        {{"127.0.0.1 projet.test", "127.0.0.1 api.projet.test"},
         "Dossier à l'intérieur de celui du site « projet.test » (ligne 1) : Root/projet/api"},
        {{"127.0.0.1 api.projet.test", "127.0.0.1 projet.test"},
         "Dossier qui contient celui du site « api.projet.test » (ligne 1) : Root/projet/api"},
        {{"127.0.0.1 App.test", "# une note", "10.0.0.2 app.dev app.example"},
         "Même dossier que le site « App.test » (ligne 1) : Root/app"},
        {{"127.0.0.1 www.blog.test", "127.0.0.1 web.blog.test"},
         "Même dossier que le site « www.blog.test » (ligne 1) : Root/blog"},
        {{"127.0.0.1 wxyz.blog.test", "127.0.0.1 blog.test"},
         "Dossier qui contient celui du site « wxyz.blog.test » (ligne 1) : Root/blog/wxyz"},
        {{"127.0.0.1 app.test", "::1 app.test"}, ""},
        {{"127.0.0.1 a.test", "127.0.0.1 b.test"}, ""},
        {{"127.0.0.1 localhost", "127.0.0.1 LOCALHOST.test"}, ""},
        {{"127.0.0.1 api.a.test", "127.0.0.1 api.b.test"}, ""},
        {{"127.0.0.1 a.b.c.test", "127.0.0.1 a.test"}, ""},
        {{"# 127.0.0.1 app.test", "127.0.0.1 app.localhost"}, ""},
        {{"127.0.0.1 x.test app.test", "127.0.0.1 app.localhost"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front() + " / " + c.lines.back());
        const HostList list = ListOf(c.lines);
        ListDiagnosis diagnosis(list);
        const RowDiagnosis d = diagnosis.Diagnose(list.size() - 1);
        if (c.reason.empty()) {
            EXPECT_EQ(d.reasons.find("ossier"), std::string::npos) << d.reasons;
            continue;
        }
        EXPECT_EQ(d.look, RowLook::Doubtful);
        EXPECT_NE(d.reasons.find(c.reason + "\n"), std::string::npos) << d.reasons;
        EXPECT_EQ(diagnosis.Diagnose(0).look, RowLook::Plain) << "the earlier row is not marked";

        // Deep in a long list the index finds the same.
        HostList deep;
        for (int i = 0; i < 2000; ++i) deep.push_back("127.0.0.1 s" + std::to_string(i) + ".test");
        for (const std::string& line : c.lines) deep.push_back(line);
        ListDiagnosis indexed(deep);
        const std::string reason = indexed.Diagnose(deep.size() - 1).reasons;
        ASSERT_TRUE(indexed.Indexed());
        std::string expected = c.reason;
        const std::size_t line = expected.find("(ligne 1)");
        expected.replace(line, 9, "(ligne 2001)");
        EXPECT_NE(reason.find(expected + "\n"), std::string::npos) << reason;
        // An entry diagnosed once (a command's added entry) reads the rows
        // above it instead, and finds the same.
        ListDiagnosis read(deep);
        EXPECT_EQ(read.Diagnose(deep.size() - 1, ListDiagnosis::IndexUse::ReadAbove).reasons,
                  reason);
        EXPECT_FALSE(read.Indexed()) << "the rows above were indexed";
    }
}

// The rows of a whole list diagnosed by several threads at once, once the
// index is built for them, are those diagnosed one after the other: repeated
// names (and names of equal keys in another case), shared folders, rows
// that cannot work or are switched off, over several blocks of the list and
// below the rows read above; and after changes that leave stale occurrences
// (an entry put back under an old place with another text) and ordinals
// no longer live, in the diagnosis that followed the changes.
TEST(ListDiagnosis, RowsDiagnosedAtOnceAreThoseDiagnosedOneAfterTheOther) {
    std::mt19937 random(23);
    const auto line = [&random] {
        const unsigned kind = random() % 14;
        const std::string n = std::to_string(random() % 9000);
        switch (kind) {
            case 0:
                return "# 127.0.0.1 s" + n + ".test";
            case 1:
                return std::string(random() % 2 ? "" : "# a comment");
            case 2:
                return "::1\ts" + n + ".test";
            case 3:
                return "127.0.0.300 s" + n + ".test";
            case 4:
                return "127.0.0.1 WWW.S" + n + ".Test a" + n + ".test";
            case 5:
                return "127.0.0.1 api.p" + std::to_string(random() % 3000) + ".test";
            case 6:
                return "127.0.0.1 p" + std::to_string(random() % 3000) + ".test";
            case 7:
                return "10.0.0.2 s" + n + "_x.local";
            default:
                return "127.0.0.1 s" + n + ".test";
        }
    };
    // Prepared for the rows down to the last, or for all of them (the rows
    // that no earlier row concerns found first).
    const auto expectSame = [](const HostList& list, ListDiagnosis& shared, bool all) {
        // One after the other, from the top, as the window shows them.
        ListDiagnosis alone(list);
        std::vector<RowDiagnosis> expected;
        for (std::size_t row = 0; row < list.size(); ++row) expected.push_back(alone.Diagnose(row));
        if (all) {
            shared.PrepareForAll();
        } else {
            shared.PrepareFor(list.size() - 1);
        }
        std::vector<RowDiagnosis> got(list.size());
        const std::size_t parts = 4;
        RunInParallel(parts, [&](std::size_t k) {
            const std::size_t n = list.size();
            list.ForEachVerdictIn(n * k / parts, n * (k + 1) / parts,
                                  [&](std::size_t row, std::string_view entry, RowVerdict verdict,
                                      auto) { got[row] = shared.DiagnoseAt(row, entry, verdict); });
        });
        std::size_t doubtful = 0;
        for (std::size_t row = 0; row < list.size(); ++row) {
            ASSERT_EQ(got[row].look, expected[row].look) << "row " << row << ": " << list[row];
            ASSERT_EQ(got[row].reasons, expected[row].reasons)
                << "row " << row << ": " << list[row];
            doubtful += got[row].look == RowLook::Doubtful;
        }
        EXPECT_GT(doubtful, list.size() / 20) << "too few repetitions to tell anything";
        // And the diagnosis that answered at once still answers alone.
        for (std::size_t row = list.size(); row-- > 0;) {
            ASSERT_EQ(shared.Diagnose(row).reasons, expected[row].reasons) << "row " << row;
        }
    };
    for (const std::size_t size : {600, 9000, 70000}) {
        SCOPED_TRACE(size);
        HostList list;
        for (std::size_t i = 0; i < size; ++i) list.push_back(line());
        ListDiagnosis diagnosis(list);
        expectSame(list, diagnosis, true);

        // Rows taken out, put back at their places with other texts (stale
        // occurrences), appended; the first and last ones only taken out:
        // the index follows.
        for (int k = 0; k < 300; ++k) {
            const std::size_t row = random() % list.size();
            list.erase(row);
            diagnosis.Removed(row);
            if (k < 50 || k >= 250) continue;
            if (k % 3 == 1) {
                list.insert(row, line());
                diagnosis.Inserted(row);
            } else if (k % 3 == 2) {
                list.push_back(line());
                diagnosis.Appended(list.size() - 1, 1);
            }
        }
        // Followed, not made again: its stale occurrences and the ordinals
        // taken out are still in it.
        EXPECT_EQ(diagnosis.Indexed(), size > ListDiagnosis::kRowsReadAbove);
        expectSame(list, diagnosis, false);
        expectSame(list, diagnosis, true);
    }

    // A list of which no row concerns another needs no index.
    HostList unique;
    for (int i = 0; i < 5000; ++i) {
        unique.push_back(i % 3 ? "127.0.0.1 s" + std::to_string(i) + ".test"
                               : "::1 www.s" + std::to_string(i) + ".test s_" + std::to_string(i));
    }
    ListDiagnosis all(unique);
    all.PrepareForAll();
    EXPECT_FALSE(all.Indexed());
    ListDiagnosis alone(unique);
    for (std::size_t row = 0; row < unique.size(); ++row) {
        ASSERT_EQ(all.DiagnoseAt(row, unique[row], unique.VerdictAt(row)).reasons,
                  alone.Diagnose(row).reasons)
            << "row " << row;
    }
}

// An entry diagnosed once at the end of a long list (a command's added
// entry) reads the rows above it in parts at once: it finds the earliest
// row, whichever part holds it, as the index does.
TEST(ListDiagnosis, ReadingAboveALongListFindsTheEarliestRow) {
    HostList list;
    for (int i = 0; i < 200000; ++i) {
        if (i == 30000 || i == 190000) {
            list.push_back("127.0.0.1 Dup.test");
        } else if (i == 120000) {
            list.push_back("127.0.0.1 other.test dup.TEST");
        } else if (i == 150000 || i == 170000) {
            list.push_back("127.0.0.1 projet.test");
        } else if (i == 199000) {
            list.push_back("::1 late.test");
        } else {
            list.push_back("127.0.0.1 s" + std::to_string(i) + ".test");
        }
    }
    for (const std::string last : {"127.0.0.1 dup.test", "127.0.0.1 api.projet.test",
                                   "127.0.0.1 late.test", "::1 LATE.test s12.test"}) {
        SCOPED_TRACE(last);
        list.push_back(last);
        ListDiagnosis read(list);
        const std::string reasons =
            read.Diagnose(list.size() - 1, ListDiagnosis::IndexUse::ReadAbove).reasons;
        EXPECT_FALSE(read.Indexed());
        ListDiagnosis indexed(list);
        EXPECT_EQ(reasons, indexed.Diagnose(list.size() - 1).reasons);
        EXPECT_TRUE(indexed.Indexed());
        list.erase(list.size() - 1);
    }
    list.push_back("127.0.0.1 dup.test");
    ListDiagnosis read(list);
    EXPECT_EQ(
        RepetitionsOf(read.Diagnose(list.size() - 1, ListDiagnosis::IndexUse::ReadAbove).reasons),
        " 30001");
    list.erase(list.size() - 1);
    list.push_back("127.0.0.1 api.projet.test");
    EXPECT_NE(read.Diagnose(list.size() - 1, ListDiagnosis::IndexUse::ReadAbove)
                  .reasons.find("« projet.test » (ligne 150001)"),
              std::string::npos);
}

// The resolver's families: an IPv4-mapped address answers for IPv4 too; an
// address it does not read gives no name to the rows below.
TEST(ListDiagnosis, RepetitionsAreThoseTheResolverSees) {
    struct Case {
        std::vector<std::string> lines;
        std::string repeats;  // of the last row
    };
    const std::vector<Case> cases = {
        {{"::ffff:10.9.9.9 d4.test", "10.0.0.4 d4.test"}, " 1"},
        {{"10.0.0.4 d4.test", "::ffff:10.9.9.9 d4.test"}, " 1"},
        {{"1.2.3.256 d5.test", "10.0.0.5 d5.test"}, ""},
        {{"fe80::1%eth0 d6.test", "::1 d6.test"}, ""},
        {{"127.0.0.1 localhost", "::1 localhost"}, ""},
        {{"10.0.0.7\vd7.test", "10.0.0.8 d7.test"}, " 1"},
        {{"10.0.0.7\fd7.test", "10.0.0.8\td7.test"}, " 1"},
        {{"# 10.0.0.7 d7.test", "10.0.0.8 d7.test"}, ""},
        {{"10.0.0.7 d7.test/", "10.0.0.8 d7.test"}, ""},
        {{"10.0.0.7 x.test#d7.test", "10.0.0.8 d7.test"}, ""},
        // A name whose keys for the two families are equal.
        {{"127.0.0.1 du1o7pda", "::1 du1o7pda"}, ""},
        {{"::1 du1o7pda", "10.0.0.1 DU1O7PDA"}, ""},
        {{"10.0.0.1 du1o7pda", "127.0.0.1 a.test du1o7pda", "::ffff:10.0.0.2 du1o7pda"}, " 1"},
    };
    ASSERT_EQ(NameKeyOf("du1o7pda", kFamilyIPv4), NameKeyOf("du1o7pda", kFamilyIPv6))
        << "find another name whose keys for the two families are equal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        const HostList list = ListOf(c.lines);
        ListDiagnosis diagnosis(list);
        EXPECT_EQ(RepetitionsOf(diagnosis.Diagnose(list.size() - 1).reasons), c.repeats);
        // The whole list's summary counts the same rows doubtful.
        std::size_t doubtful = 0;
        for (std::size_t row = 0; row < list.size(); ++row) {
            if (diagnosis.Diagnose(row).look == RowLook::Doubtful) ++doubtful;
        }
        EXPECT_EQ(OutcomeOf(list).doubtful, doubtful);
    }
    const HostList vt = ListOf({"10.0.0.7\vd7.test"});
    ListDiagnosis single(vt);
    EXPECT_EQ(single.Diagnose(0).look, RowLook::Plain)
        << "a vertical TAB separates as a blank does";
}

}  // namespace
}  // namespace ormeau

namespace ormeau {
namespace {

// What a list gives out, read the plain way: each row judged in turn, its
// names looked up in a map of the names written by the rows above it.
ListOutcome PlainOutcomeOf(const HostList& list) {
    ListOutcome out;
    std::map<std::pair<unsigned, std::string>, std::size_t> seen;
    for (std::size_t row = 0; row < list.size(); ++row) {
        const std::string line(list[row]);
        const LineVerdict verdict = JudgeLine(line);
        if (verdict.kind == LineClass::CannotWork) {
            if (out.leftOut++ == 0) {
                out.firstLeftOut = line;
                out.firstLeftOutReason = verdict.reason;
            }
            continue;
        }
        if (verdict.kind == LineClass::SwitchedOff) ++out.switchedOff;
        if (verdict.kind != LineClass::Entry) continue;
        const EntryFields fields = SplitEntryLine(line);
        std::string reasons = LineDoubts(fields);
        std::size_t first = row;
        std::string_view names = fields.names;
        for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
            std::string upper;
            for (const char c : name) upper.push_back(UpperCaseOf(c));
            for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
                if ((FamiliesOf(fields.address) & family) == 0) continue;
                const auto [it, added] = seen.emplace(std::pair(family, upper), row);
                first = std::min(first, it->second);
            }
        }
        if (first < row) {
            reasons += (reasons.empty() ? "" : "\n") + std::string(kDuplicateNameText) +
                       std::to_string(first + 1);
        }
        if (reasons.empty()) continue;
        if (out.doubtful++ == 0) {
            out.firstDoubtful = line;
            out.firstDoubtfulReason = reasons.substr(0, reasons.find('\n'));
        }
    }
    return out;
}

// The summary read from the kept verdicts against the plain reading.
void ExpectOutcomeIsPlain(const HostList& list) {
    const ListOutcome kept = OutcomeOf(list);
    const ListOutcome plain = PlainOutcomeOf(list);
    EXPECT_EQ(kept.leftOut, plain.leftOut);
    EXPECT_EQ(kept.firstLeftOut, plain.firstLeftOut);
    EXPECT_EQ(kept.firstLeftOutReason, plain.firstLeftOutReason);
    EXPECT_EQ(kept.switchedOff, plain.switchedOff);
    EXPECT_EQ(kept.doubtful, plain.doubtful);
    EXPECT_EQ(kept.firstDoubtful, plain.firstDoubtful);
    EXPECT_EQ(kept.firstDoubtfulReason, plain.firstDoubtfulReason);
    EXPECT_EQ(OutcomeText(kept), OutcomeText(plain));
}

TEST(OutcomeOf, GivesWhatThePlainReadingGives) {
    std::mt19937 random(7);
    const std::vector<std::string> addresses = {"127.0.0.1",
                                                "10.0.0.2",
                                                "::1",
                                                "::ffff:10.0.0.3",
                                                "::FFFF:127.0.0.1",
                                                "0:0:0:0:0:ffff:a00:2",
                                                "fe80::1",
                                                "127.0.0.300",
                                                "fe80::1%eth0",
                                                "1.2.3"};
    const auto name = [&] {
        static const char* const shapes[] = {"www.s%u.test", "WWW.S%u.Test", "s%u.local",
                                             "a_%u.test",    "s%u",          "x/%u.test"};
        char text[40];
        std::snprintf(text, sizeof text, shapes[random() % 6],
                      static_cast<unsigned>(random() % 60));
        return std::string(text);
    };
    const auto line = [&] {
        const unsigned kind = random() % 12;
        const std::string entry = addresses[random() % addresses.size()] + (kind % 2 ? "\t" : " ") +
                                  name() + (kind < 3 ? " " + name() : "");
        if (kind == 3) return "# " + entry;
        if (kind == 4) return std::string(random() % 2 ? "" : "# a comment");
        if (kind == 5) return addresses[random() % 3] + " ";
        if (kind == 6) return std::string("# ORMEAU : fin");
        return entry;
    };
    // A short list, and lists long enough to be cut into parts.
    for (const std::size_t size : {40, 2000, 70000, 200000}) {
        SCOPED_TRACE(size);
        HostList list;
        for (std::size_t i = 0; i < size; ++i) list.push_back(line());
        ExpectOutcomeIsPlain(list);
    }
}

// Lines of every shape a list holds, names drawn from a few so that rows
// repeat each other (in any case, within a row too, for either family).
class OddLines {
public:
    explicit OddLines(unsigned seed) : random_(seed) {}

    std::string Line() {
        static const char* const addresses[] = {
            "127.0.0.1",   "10.0.0.2",     "::1",   "::ffff:10.0.0.3", "fe80::1",
            "127.0.0.300", "fe80::1%eth0", "1.2.3", "0.0.0.0",         "::FFFF:127.0.0.1"};
        const std::string address = addresses[random_() % 10];
        switch (random_() % 16) {
            case 0:
                return "";
            case 1:
                return " \t ";
            case 2:
                return "# a comment";
            case 3:
                return "# " + address + " " + Name();  // switched off, when it can be
            case 4:
                return random_() % 2 ? "# ORMEAU : fin" : "# ORMEAU : début des hôtes de la liste";
            case 5:
                return address;  // no name
            case 6:
                return address + " " + Name() + " " + Name();
            case 7:
                return "  " + address + "\t" + Name() + "  # with a comment";
            case 8: {
                const std::string name = Name();
                return address + " " + name + " " + name;  // the same name twice in a row
            }
            default:
                return address + (random_() % 2 ? "\t" : " ") + Name();
        }
    }

    // Lines joined with CR LF, LF or a lone CR, the last one with or without
    // its end.
    std::string Content(std::size_t lines) {
        static const char* const ends[] = {"\r\n", "\n", "\r"};
        std::string content;
        for (std::size_t i = 0; i < lines; ++i) {
            std::string line = Line();
            // A lone CR before an empty line would join the two ends.
            const char* end = ends[random_() % (line.empty() ? 2 : 3)];
            content += line;
            if (i + 1 < lines || random_() % 2) content += end;
        }
        return content;
    }

    std::size_t Below(std::size_t n) { return n == 0 ? 0 : random_() % n; }

private:
    std::string Name() {
        static const char* const shapes[] = {"www.s%u.test", "WWW.S%u.Test",  "s%u.local",
                                             "a_%u.test",    "s%u",           "x/%u.test",
                                             "-s%u.test",    "w\xC3\xA9%u.fr"};
        char text[40];
        std::snprintf(text, sizeof text, shapes[random_() % 8],
                      static_cast<unsigned>(random_() % 40));
        return text;
    }
    std::mt19937 random_;
};

// The verdicts and counts the list keeps equal a fresh judgement of every
// line, after any sequence of edits; and so the whole list's summary equals
// the plain reading.
void ExpectKeptVerdictsFresh(const HostList& list) {
    HostList::VerdictCounts counts;
    std::size_t firstLeftOut = list.size();
    std::size_t firstAlone = list.size();
    for (std::size_t row = 0; row < list.size(); ++row) {
        std::uint32_t key = 1;
        const RowVerdict fresh = RowVerdict::Of(list[row], &key);
        ASSERT_EQ(list.VerdictAt(row).bits(), fresh.bits()) << row << ": " << list[row];
        ASSERT_EQ(list.NameKeyAt(row), key) << row << ": " << list[row];
        ASSERT_EQ(fresh.kind(), JudgeLine(list[row]).kind);
        if (fresh.kind() == LineClass::CannotWork) {
            ASSERT_STREQ(fresh.reason(), JudgeLine(list[row]).reason);
            if (counts.leftOut++ == 0) firstLeftOut = row;
        }
        if (fresh.kind() == LineClass::SwitchedOff) ++counts.switchedOff;
        if (fresh.doubtfulAlone() && counts.doubtfulAlone++ == 0) firstAlone = row;
        // Doubtful on its own exactly when the line's doubts say something.
        ASSERT_EQ(fresh.doubtfulAlone(), fresh.kind() == LineClass::Entry &&
                                             !LineDoubts(SplitEntryLine(list[row])).empty())
            << list[row];
    }
    EXPECT_EQ(list.Counts(), counts);
    EXPECT_EQ(list.FirstLeftOut(), firstLeftOut);
    EXPECT_EQ(list.FirstDoubtfulAlone(), firstAlone);
    EXPECT_EQ(list.WrittenSummary(), [&] {
        HostList fresh;
        for (std::size_t row = 0; row < list.size(); ++row) {
            if (LineGoesOut(list[row])) fresh.push_back(list[row]);
        }
        return fresh.Summary();
    }());
}

TEST(OutcomeOf, KeptVerdictsFollowEveryEdit) {
    // An empty list; one whose first block is full, so that an entry put in
    // there splits it; one read from a content large enough for several
    // threads to judge its lines.
    for (const std::size_t start : {0, 5000, 150000}) {
        SCOPED_TRACE(start);
        OddLines lines(static_cast<unsigned>(start) + 3);
        HostList list;
        if (start == 5000) {
            for (std::size_t i = 0; i < start; ++i) list.push_back(lines.Line());
        } else if (start != 0) {
            list.AppendLines(lines.Content(start));
        }
        const int edits = start > 5000 ? 40 : 400;
        const int checkEvery = start == 0 ? 1 : start > 5000 ? 20 : 25;
        for (int edit = 0; edit < edits; ++edit) {
            switch (lines.Below(8)) {
                case 0:
                    list.push_back(lines.Line());
                    break;
                case 1:
                    list.insert(lines.Below(list.size() + 1), lines.Line());
                    break;
                case 2:
                    if (!list.empty()) list.erase(lines.Below(list.size()));
                    break;
                case 3:
                    if (!list.empty()) {
                        // A row switched off or on, in place.
                        const std::size_t row = lines.Below(list.size());
                        if (const auto other = SwitchedLine(list[row])) {
                            list.erase(row);
                            list.insert(row, *other);
                        }
                    }
                    break;
                case 4:
                    if (!list.empty()) {
                        // A row taken into the fields, changed, put back at the end.
                        list.erase(lines.Below(list.size()));
                        list.push_back(lines.Line());
                    }
                    break;
                case 5:
                    list.AppendLines(lines.Content(1 + lines.Below(30)));
                    break;
                case 6:
                    if (lines.Below(20) == 0) list = HostList(list);
                    break;
                default:
                    if (start == 0 && lines.Below(40) == 0) list.clear();
                    break;
            }
            if (edit % checkEvery == 0 || edit + 1 == edits) {
                SCOPED_TRACE(edit);
                ExpectKeptVerdictsFresh(list);
                ExpectOutcomeIsPlain(list);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Two different names whose keys are equal are no repetition: names of
// equal keys are compared in full, whether the list keeps their key (an entry
// of one name) or the summary makes it (an entry of several).
TEST(OutcomeOf, NamesOfEqualKeysAreComparedInFull) {
    std::map<std::uint32_t, std::string> byKey;
    std::string a;
    std::string b;
    for (unsigned i = 0; a.empty(); ++i) {
        const std::string name = "c" + std::to_string(i) + ".test";
        const auto [it, added] = byKey.emplace(NameKeyOf(name, kFamilyIPv4), name);
        if (!added) {
            a = it->second;
            b = name;
        }
    }
    ASSERT_EQ(NameKeyOf(a, kFamilyIPv4), NameKeyOf(b, kFamilyIPv4));
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several);
        HostList list;
        list.push_back("127.0.0.1 " + a);
        list.push_back("10.0.0.1 " + b + (several ? " alias" : ""));
        list.push_back(std::string("10.0.0.2 ") + (several ? "other " : "") + b);
        const ListOutcome o = OutcomeOf(list);
        EXPECT_EQ(o.doubtful, 1u);
        EXPECT_EQ(o.firstDoubtful, list[2]);
        EXPECT_EQ(o.firstDoubtfulReason, std::string(kDuplicateNameText) + "2");
    }
}

// The first doubtful row is a repetition only, deep in a long list: its
// reason names the earliest row that gives one of its names, for either
// family, whichever part of the list that row is in.
TEST(OutcomeOf, NamesTheEarliestRowOfARepeatedName) {
    HostList list;
    list.push_back("::ffff:10.1.1.1 b.test");
    list.push_back("10.0.0.1 a.test");
    list.push_back("# 127.0.0.1 c.test");
    list.push_back("127.0.0.300 c.test");
    for (int i = 0; i < 150000; ++i) list.push_back("127.0.0.1 s" + std::to_string(i) + ".test");
    list.push_back("127.0.0.1 A.Test B.TEST");
    list.push_back("::1 a.test c.test");
    const ListOutcome o = OutcomeOf(list);
    EXPECT_EQ(o.leftOut, 1u);
    EXPECT_EQ(o.switchedOff, 1u);
    EXPECT_EQ(o.doubtful, 1u);
    EXPECT_EQ(o.firstDoubtful, "127.0.0.1 A.Test B.TEST");
    EXPECT_EQ(o.firstDoubtfulReason, std::string(kDuplicateNameText) + "1");
}

}  // namespace
}  // namespace ormeau
