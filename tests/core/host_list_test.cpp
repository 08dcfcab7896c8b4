#include <gtest/gtest.h>

#include "core/host_list.h"

namespace ormeau {
namespace {

TEST(HostList, LoadsLinesAsReadAndJoinsWithCrLf) {
    HostList list;
    EXPECT_EQ(list.AppendLines("127.0.0.1 a\n# comment\r\n\r10.0.0.1 b"), 4u);
    EXPECT_EQ(list.ToVector(),
              (std::vector<std::string>{"127.0.0.1 a", "# comment", "", "10.0.0.1 b"}));
    EXPECT_EQ(list.Joined(), "127.0.0.1 a\r\n# comment\r\n\r\n10.0.0.1 b\r\n");
}

TEST(HostList, EraseAndAppendKeepOrderAndBytes) {
    HostList list;
    list.AppendLines("a\r\nb\r\nc\r\n");
    list.erase(1);
    list.push_back("d\xe9");
    list.AppendLines("e\nf");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "c", "d\xe9", "e", "f"}));
    EXPECT_THROW(list.erase(5), std::out_of_range);
}

TEST(HostList, AppendingAnEntryOfItsOwnIsSafe) {
    HostList list;
    list.AppendLines("first entry that is long enough to matter\r\n");
    for (int i = 0; i < 100; ++i) list.push_back(list[0]);  // the buffer grows under it
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i], "first entry that is long enough to matter");
    }
}

TEST(HostList, HoldsMoreThanSixteenBitsOfEntries) {
    std::string content;
    for (int i = 0; i < 70000; ++i) content += "127.0.0.1 h" + std::to_string(i) + "\r\n";
    HostList list;
    EXPECT_EQ(list.AppendLines(content), 70000u);
    EXPECT_EQ(list[69999], "127.0.0.1 h69999");
    EXPECT_EQ(list.Joined(), content);
}

}  // namespace
}  // namespace ormeau
