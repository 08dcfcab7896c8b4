// The certificates of many sites at once: made on several threads without
// touching the user's directory until they are kept, and, once kept,
// spared their full check by the stamps while their bytes and authority
// stay the same.
#include "tls/site_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/fakes.h"
#include "tls/store.h"

namespace ormeau::tls {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A fixed clock handed to each call that takes a time, so that validity and renewal do not depend
// on the day the tests run.
constexpr std::time_t kNow = 1'800'000'000;

std::vector<std::vector<std::string>> Sites(int count) {
    std::vector<std::vector<std::string>> sites;
    for (int i = 0; i < count; ++i)
        sites.push_back(
            {"site" + std::to_string(i) + ".test", "www.site" + std::to_string(i) + ".test"});
    return sites;
}

// Counts every entry, temporary files and links included, so a leftover would show; a directory
// that does not exist counts as 0.
std::size_t FilesIn(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// 0 stands for a file that cannot be read by stat, so a caller must rule it out before comparing
// two results.
ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An authority limited to the names of the first sites of Sites.
Authority AuthorityForSites() {
    // 64 sites cover the largest batch made here, which has 40.
    std::vector<std::string> names;
    for (const auto& site : Sites(64)) names.insert(names.end(), site.begin(), site.end());
    return *MakeAuthority("alice", "poste-7", LimitsFor(names), kNow).value;
}

// home is declared first because dir and sites are initialised from its path, and members are
// built in the order of their declaration.
struct Fixture {
    Fixture() {
        authority = AuthorityForSites();
        fs::create_directories(sites);
    }
    TempDir home;
    std::string dir = home.path().string();
    fs::path sites = home.path() / kSitesDirectory;
    Authority authority;
};

TEST(SiteBatch, MadeAtOnceKeptOnlyWhenAskedThenSparedTheirChecks) {
    Fixture f;
    const auto names = Sites(24);
    SiteBatch first = PrepareSites(f.dir, f.authority, names, kNow, {}, 4);
    ASSERT_EQ(first.problem, "");
    EXPECT_EQ(first.made, names.size());
    ASSERT_EQ(first.sites.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(first.sites[i].names, names[i]);
        EXPECT_EQ(RenewalNeeded(first.sites[i].material, f.authority, names[i], kNow),
                  Renewal::None);
    }
    EXPECT_EQ(FilesIn(f.sites), 0u) << "nothing is written before the sites are kept";
    EXPECT_FALSE(fs::exists(f.home.path() / kStampsFile));

    ASSERT_EQ(KeepSites(f.dir, first), "");
    // 24 sites give 48 files; a temporary file left behind would make it more.
    EXPECT_EQ(FilesIn(f.sites), 2 * names.size()) << "a key and a certificate a site, no other";
    EXPECT_EQ(fs::status(f.sites / "site3.test.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A file replaced by a new one gets another inode, so an equal inode later on shows that the
    // stamps were not replaced.
    const ino_t stamps = InodeOf(f.home.path() / kStampsFile);
    ASSERT_NE(stamps, 0u);

    // Nothing changed: nothing checked in full, nothing made, nothing written.
    SiteBatch again = PrepareSites(f.dir, f.authority, names, kNow, {}, 4);
    ASSERT_EQ(again.problem, "");
    EXPECT_EQ(again.made, 0u);
    EXPECT_EQ(again.checkedInFull, 0u);
    EXPECT_FALSE(again.stampsChanged);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(again.sites[i].material.certificate, first.sites[i].material.certificate);
    ASSERT_EQ(KeepSites(f.dir, again), "");
    EXPECT_EQ(InodeOf(f.home.path() / kStampsFile), stamps);
}

TEST(SiteBatch, WhatTheStampsCannotVouchForIsCheckedInFull) {
    Fixture f;
    auto names = Sites(6);
    ASSERT_EQ(KeepSites(f.dir, PrepareSites(f.dir, f.authority, names, kNow)), "");
    // Another site's key in place of a key; a site's names changed; a site
    // added; the stamps of one line made up.
    fs::copy_file(f.sites / "site2.test.key", f.sites / "site1.test.key",
                  fs::copy_options::overwrite_existing);
    // Site 3 gains a name its kept certificate lacks, and the added site becomes index 6.
    names[3].push_back("autre.test");
    names.push_back({"nouveau.test"});
    {
        std::ofstream stamps(f.home.path() / kStampsFile, std::ios::app);
        // The made-up line does not get site4.test made again: the three sites made are 1, 3 and
        // 6.
        stamps << "site4.test 00 0 9999999999\n";
    }
    SiteBatch batch = PrepareSites(f.dir, f.authority, names, kNow);
    ASSERT_EQ(batch.problem, "");
    EXPECT_EQ(batch.made, 3u) << "the wrong key, the new names and the new site";
    EXPECT_TRUE(batch.sites[1].made);
    EXPECT_TRUE(batch.sites[3].made);
    EXPECT_TRUE(batch.sites[6].made);
    EXPECT_EQ(RenewalNeeded(batch.sites[1].material, f.authority, names[1], kNow), Renewal::None);

    // Near its end, a site is made again whatever its stamp says.
    ASSERT_EQ(KeepSites(f.dir, batch), "");
    // The cast comes first so that the seconds are multiplied as time_t and not as int.
    const std::time_t late = kNow + std::time_t{kSiteDays - kRenewDays + 1} * 24 * 3600;
    EXPECT_EQ(PrepareSites(f.dir, f.authority, names, late).made, names.size());

    // Another authority: every site checked, and made again.
    const Authority other = AuthorityForSites();
    // The other authority has the same owner, machine, limits and time as the first, and must
    // still count as another one. The late batch above was not kept, so the directory still holds
    // the sites made at kNow.
    SiteBatch moved = PrepareSites(f.dir, other, names, kNow);
    EXPECT_EQ(moved.made, names.size());
    EXPECT_EQ(moved.checkedInFull, names.size());
}

TEST(SiteBatch, StoppedOrFailedItLeavesTheDirectoryAsItWas) {
    Fixture f;
    const auto names = Sites(40);
    std::size_t calls = 0;
    SiteBatch stopped = PrepareSites(
        f.dir, f.authority, names, kNow,
        [&](std::size_t done, std::size_t total) {
            EXPECT_LE(done, total);
            EXPECT_EQ(total, names.size());
            // The first call makes calls 1, and 1 < 1 is false, so the batch is told to stop at
            // its first progress report.
            return ++calls < 1;
        },
        2);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(FilesIn(f.sites), 0u);

    auto bad = names;
    // One name with spaces among 40 sites fails the whole batch, and the problem must quote it.
    bad[5] = {"pas un nom"};
    SiteBatch failed = PrepareSites(f.dir, f.authority, bad, kNow);
    EXPECT_NE(failed.problem.find("pas un nom"), std::string::npos) << failed.problem;
    EXPECT_EQ(FilesIn(f.sites), 0u);
}

TEST(SiteBatch, KeepingThroughAPlantedLinkWritesNothingThere) {
    Fixture f;
    const auto names = Sites(2);
    const fs::path elsewhere = f.home.path() / "ailleurs";
    // The link sits at the temporary name of the first key and points to a file that does not
    // exist. A write that followed it would create that file.
    fs::create_symlink(elsewhere, f.sites / ".site0.test.key.tmp");
    SiteBatch batch = PrepareSites(f.dir, f.authority, names, kNow);
    ASSERT_EQ(KeepSites(f.dir, batch), "");
    EXPECT_FALSE(fs::exists(elsewhere));
    // The temporary int gives the call an object to refer to, and lives until the whole expression
    // ends.
    EXPECT_EQ(ReadSmallFile((f.sites / "site0.test.key").string(), *std::make_unique<int>(0)),
              batch.sites[0].material.key);
}

}  // namespace
}  // namespace ormeau::tls
