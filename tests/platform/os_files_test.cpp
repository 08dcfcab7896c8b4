#include "platform/os_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/hosts_files.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::TempDir;

int FailureNumber(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& f) {
        return f.number();
    }
    return 0;
}

std::size_t Entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class OsFiles : public ::testing::Test {
protected:
    OsFiles() : files(dir.path().string()) {
        std::filesystem::create_directory(dir.path() / "rep");
        dir.Write("fichier", "contenu");
    }
    TempDir dir;
    OsFileService files;
};

TEST_F(OsFiles, EachFailureHasItsNumber) {
    struct Case {
        const char* what;
        std::function<void()> operation;
        int number;
    };
    const std::vector<Case> cases = {
        {"read missing", [&] { files.ReadAll("absent"); }, failure::kFileNotFound},
        {"read directory", [&] { files.ReadAll("rep"); }, failure::kPathAccess},
        {"read through a file", [&] { files.ReadAll("fichier/x"); }, failure::kPathNotFound},
        {"read empty name", [&] { files.ReadAll(""); }, failure::kFileNotFound},
        {"write into missing dir", [&] { files.WriteTemporaryBeside("absent/x", "a"); },
         failure::kPathNotFound},
        {"rewrite into missing dir", [&] { files.RewriteInPlace("absent/x", "a"); },
         failure::kPathNotFound},
        {"rewrite a directory", [&] { files.RewriteInPlace("rep", "a"); }, failure::kPathAccess},
        {"delete missing", [&] { files.DeleteFile("absent"); }, failure::kFileNotFound},
        {"delete directory", [&] { files.DeleteFile("rep"); }, failure::kPathAccess},
        {"rename missing", [&] { files.RenameFile("absent", "b"); }, failure::kFileNotFound},
        {"rename directory", [&] { files.RenameFile("rep", "b"); }, failure::kPathAccess},
        {"rename onto existing", [&] { files.RenameFile("fichier", "rep"); }, failure::kFileExists},
        {"move onto directory", [&] { files.MoveOver("fichier", "rep"); }, failure::kPathAccess},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureNumber(c.operation), c.number) << c.what;
    EXPECT_EQ(dir.Read("fichier"), "contenu");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "rep"));
}

TEST_F(OsFiles, ReadsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += std::string(3 << 20, '\r');
    dir.Write("binaire", bytes);
    EXPECT_EQ(files.ReadAll("binaire"), bytes);
    EXPECT_EQ(files.ReadAll(dir / "binaire"), bytes);  // absolute paths stand as they are
}

TEST_F(OsFiles, SameContentComparesEveryByteAcrossPieces) {
    const std::size_t piece = 256 * 1024;
    const std::string big(3 * piece, 'h');
    std::string lastDiffers = big;
    lastDiffers.back() = 'x';
    std::string firstOfSecondPiece = big;
    firstOfSecondPiece[piece] = 'x';
    struct Case {
        const char* what;
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"empty", "", "", true},
        {"small equal", "127.0.0.1 a\r\n", "127.0.0.1 a\r\n", true},
        {"same length", "127.0.0.1 a\r\n", "127.0.0.1 b\r\n", false},
        {"other length", "abc", "abcd", false},
        {"exact pieces", big, big, true},
        {"last byte", big, lastDiffers, false},
        {"piece boundary", big, firstOfSecondPiece, false},
    };
    for (const auto& c : cases) {
        dir.Write("a", c.a);
        dir.Write("b", c.b);
        EXPECT_EQ(files.SameContent("a", "b"), c.same) << c.what;
    }
    EXPECT_EQ(FailureNumber([&] { files.SameContent("a", "absent"); }), failure::kFileNotFound);
    EXPECT_EQ(FailureNumber([&] { files.SameContent("rep", "a"); }), failure::kPathAccess);
}

TEST_F(OsFiles, TemporaryFileTakesTheModeOfTheFileItReplaces) {
    ::chmod((dir / "fichier").c_str(), 0604);
    const std::string written = files.WriteTemporaryBeside("fichier", "neuf");
    EXPECT_EQ(std::filesystem::path(written).parent_path(), dir.path());
    files.MoveOver(written, "fichier");
    struct stat st {};
    ::stat((dir / "fichier").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(dir.Read("fichier"), "neuf");
    EXPECT_EQ(Entries(dir.path()), 2u);
}

TEST_F(OsFiles, RewriteInPlaceKeepsTheInodeAndShrinksOrGrows) {
    struct stat before {};
    ::stat((dir / "fichier").c_str(), &before);
    for (const std::string& content :
         {std::string(100000, 'x'), std::string("court"), std::string()}) {
        files.RewriteInPlace("fichier", content);
        EXPECT_EQ(dir.Read("fichier"), content);
    }
    struct stat after {};
    ::stat((dir / "fichier").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    files.RewriteInPlace("nouveau", "cree");
    EXPECT_EQ(dir.Read("nouveau"), "cree");
}

TEST_F(OsFiles, RenameNeverReplaces) {
    dir.Write("cible", "garde");
    EXPECT_THROW(files.RenameFile("fichier", "cible"), Failure);
    EXPECT_EQ(dir.Read("cible"), "garde");
    files.RenameFile("fichier", "autre");
    EXPECT_EQ(dir.Read("autre"), "contenu");
    EXPECT_FALSE(dir.Exists("fichier"));
}

// These run in a private mount namespace set up by in_namespace.sh: a small
// file system that fills up, and a file bind-mounted as in a container.
TEST(SmallDisk, AFullDiskNeverCostsTheOldFiles) {
    const char* small = std::getenv("ORMEAU_SMALL_DISK");
    if (!small) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    const std::filesystem::path disk(small);
    OsFileService files(disk.string());
    const std::string old(20000, 'o');
    {
        std::ofstream(disk / "hosts.txt", std::ios::binary) << old;
        std::ofstream(disk / "hosts.bak", std::ios::binary) << "bak";
        std::ofstream(disk / "system-hosts", std::ios::binary) << old;
        // Whatever space is left, taken.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1000 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    AppState state;
    state.settings.Fichier = "hosts.txt";
    state.systemHostsPath = (disk / "system-hosts").string();
    for (int i = 0; i < 20000; ++i) state.hostList.push_back("127.0.0.1 site" + std::to_string(i));
    View view;

    EXPECT_EQ(FailureNumber([&] { SaveList(state, files); }), failure::kDiskFull);
    testing::PathSystemHosts hosts(files, state.systemHostsPath);
    EXPECT_EQ(FailureNumber([&] { ActivateHosts(state, hosts, files, view); }), failure::kDiskFull);
    EXPECT_EQ(FailureNumber([&] { WriteSettings(state.settings, files); }), failure::kDiskFull);

    auto read = [&](const char* name) {
        std::ifstream in(disk / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("hosts.txt"), old);
    EXPECT_EQ(read("hosts.bak"), "bak");
    EXPECT_EQ(read("system-hosts"), old);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    EXPECT_EQ(Entries(disk), 4u);  // nothing half-written left behind
}

TEST(BindMount, TheSystemHostsFileIsRewrittenWhereRenamingCannot) {
    const char* mounted = std::getenv("ORMEAU_BIND_MOUNTED");
    if (!mounted) GTEST_SKIP() << "needs in_namespace.sh (a private mount namespace)";
    OsFileService files;
    const std::string temporary = files.WriteTemporaryBeside(mounted, "neuf\r\n");
    EXPECT_THROW(files.MoveOver(temporary, mounted), Failure);  // EBUSY on a mount point
    files.DeleteFile(temporary);
    files.RewriteInPlace(mounted, "127.0.0.1 conteneur\r\n");
    EXPECT_EQ(files.ReadAll(mounted), "127.0.0.1 conteneur\r\n");
}

}  // namespace
}  // namespace ormeau
