// The manual held to the tree and to the code's tables it describes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/browser_trust.h"

namespace ormeau {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The macro has to be defined by the build as a string holding the root of the source tree; the
// paths below start from it, not from the working directory.
const fs::path kSource = ORMEAU_SOURCE_DIR;

// A file that cannot be opened gives an empty string and no error, so a test must check for that
// before trusting the absence of a finding. Binary mode keeps the bytes as they are.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every Markdown file of the manual.
std::vector<fs::path> ManualFiles() {
    std::vector<fs::path> files = {kSource / "README.md", kSource / "CONTRIBUTING.md",
                                   kSource / "bench" / "README.md"};
    // Looks at docs itself and not at its subdirectories, and throws if the directory is missing.
    for (const auto& entry : fs::directory_iterator(kSource / "docs"))
        if (entry.path().extension() == ".md") files.push_back(entry.path());
    return files;
}

// The anchors of a file's headings, as GitHub makes them: lower case,
// punctuation dropped but '-' and '_', blanks made '-'.
std::set<std::string> Anchors(const std::string& text) {
    // "## Le fichier `hosts.ini` & co" gives "le-fichier-hostsini--co": the dot, the backquotes
    // and the ampersand go, and the blanks on both sides of the ampersand leave two hyphens.
    // Headings with the same text give one entry.
    std::set<std::string> anchors;
    bool fenced = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line feed ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The same mark opens and closes a block, hence the toggle. Without it a shell comment in
        // an example would pass for a heading.
        if (line.starts_with("```")) fenced = !fenced;
        if (fenced || !line.starts_with('#')) continue;
        const std::size_t title = line.find_first_not_of('#');
        // A line of '#' alone has no title, and "#word" without a blank is no heading. The npos
        // test comes first because line[title] would otherwise be read out of range.
        if (title == std::string::npos || line[title] != ' ') continue;
        std::string anchor;
        for (std::size_t i = title + 1; i < line.size(); ++i) {
            // std::isalnum and std::tolower are undefined for a negative char, which an accented
            // letter's bytes can be.
            const unsigned char c = static_cast<unsigned char>(line[i]);
            // Bytes from 0x80 up are parts of UTF-8 characters and are kept, so "é" stays whole as
            // its two bytes.
            if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_')
                anchor += static_cast<char>(std::tolower(c));
            else if (c == ' ')
                anchor += '-';
        }
        anchors.insert(anchor);
    }
    return anchors;
}

// The targets of the file's inline links, "[text](target)", outside code.
std::vector<std::string> Links(const std::string& text) {
    std::vector<std::string> links;
    bool fenced = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("```")) fenced = !fenced;
        if (fenced) continue;
        bool code = false;
        // The bound keeps line[i + 1] inside the line, and being written as i + 1 it does not wrap
        // round on an empty one.
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            if (line[i] == '`') code = !code;
            if (code || line[i] != ']' || line[i + 1] != '(') continue;
            // In "[a](b.md#c)" the bracket is at 2 and the parenthesis closes at 10, so 6
            // characters are taken from 4: "b.md#c".
            const std::size_t close = line.find(')', i + 2);
            if (close == std::string::npos) break;
            links.push_back(line.substr(i + 2, close - i - 2));
        }
    }
    return links;
}

TEST(Manual, EveryRelativeLinkLeadsToAFileAndItsHeading) {
    for (const fs::path& file : ManualFiles()) {
        const std::string text = Read(file);
        ASSERT_FALSE(text.empty()) << file;
        for (const std::string& link : Links(text)) {
            if (link.starts_with("http://") || link.starts_with("https://") ||
                link.starts_with("mailto:"))
                continue;
            const std::size_t hash = link.find('#');
            const std::string path = link.substr(0, hash);
            // "#title" has an empty path and means the same file; any other path starts from the
            // directory of the file that holds the link.
            const fs::path target = path.empty() ? file : file.parent_path() / path;
            EXPECT_TRUE(fs::exists(target)) << file.filename() << ": " << link;
            // A directory has no headings to look for, and a missing target has already failed
            // just above.
            if (hash == std::string::npos || !fs::is_regular_file(target)) continue;
            EXPECT_TRUE(Anchors(Read(target)).contains(link.substr(hash + 1)))
                << file.filename() << ": " << link;
        }
    }
}

TEST(Manual, TheSampleSettingsFileHoldsEveryKeyInItsSection) {
    const std::string manual = Read(kSource / "docs" / "settings.md");
    const std::size_t sample = manual.find("```ini\n");
    ASSERT_NE(sample, std::string::npos);
    // The search for the closing fence starts after the 7 characters of the opening one.
    const std::string ini = manual.substr(sample, manual.find("```\n", sample + 7) - sample);
    for (const SettingsKey& row : kSettingsKeys) {
        const std::size_t section = ini.find("[" + std::string(row.section) + "]\n");
        ASSERT_NE(section, std::string::npos) << row.section;
        const std::size_t next = ini.find("\n[", section + 1);
        // For the last section next is npos, and substr stops at the end of the text. The line
        // feed before the key keeps "Auto=" from being found inside "ProxyAuto=".
        EXPECT_THAT(ini.substr(section, next - section),
                    HasSubstr("\n" + std::string(row.key) + "="))
            << row.key;
    }
}

TEST(Manual, NamesEveryPlaceOfTheBrowsersStores) {
    const std::string manual = Read(kSource / "docs" / "https.md");
    ASSERT_FALSE(manual.empty());
    // The path must stand between backquotes after "~/", so a mention in plain text does not
    // count.
    for (const trust::StorePlace& place : trust::StorePlaces())
        EXPECT_NE(manual.find("`~/" + std::string(place.path) + "`"), std::string::npos)
            << "docs/https.md does not name ~/" << place.path << " (" << place.label << ")";
}

}  // namespace
}  // namespace ormeau
