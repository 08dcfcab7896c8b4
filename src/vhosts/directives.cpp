#include "vhosts/directives.h"

#include <algorithm>
#include <cstddef>

#include "core/entry.h"
#include "core/line_rules.h"
#include "core/text.h"
#include "vhosts/blocks.h"

namespace ormeau {

namespace blocks {

bool IsLocalhost(std::string_view name) {
    return SameUpperCase(name, "LOCALHOST");
}

Entry SplitEntry(std::string_view line) {
    Entry e;
    // The line is read once: its words and its address's families go to the
    // one filter of what goes out (core/line_rules.h), which holds every name
    // to host-name characters and the address to IPv4 or IPv6.
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry || fields.names.empty()) return e;
    const unsigned families = FamiliesOf(fields.address);
    if (families == 0 || JudgeLine(line, fields, families).kind != LineClass::Entry) return e;
    std::string_view names = fields.names;
    e.name = NextWord(names);
    e.aliases = TrimmedView(names);
    // An address with a colon can only be IPv6.
    e.ipv6 = fields.address.find(':') != std::string_view::npos;
    // One scan of the name for its characters, its periods and where the
    // first two stand.
    const std::string_view name = e.name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') {
            if (!IsHostNameCharacter(name[i])) return e;
            continue;
        }
        if (e.dots == 0) e.firstDot = i;
        if (e.dots == 1) e.secondDot = i;
        ++e.dots;
    }
    e.address = fields.address;
    e.valid = true;
    return e;
}

namespace {

// A block is built in a small buffer on the stack and appended in one piece;
// the rare longer one is appended piece by piece.
constexpr std::size_t kSmallBlock = 1024;

// The most bytes a block can take: a site file's block holds its folder and,
// on port 443, its certificate's lines besides the clipboard's parts.
std::size_t SizeBound(std::string_view entry, const BlockParts& parts, const SiteBlock* site) {
    std::size_t bound = BlockSizeBound(entry, parts);
    if (site != nullptr) bound += site->directory.size() + 2 * site->certificates.size() + 128;
    return bound;
}

}  // namespace

void AppendBlock(std::string& out, std::string_view entry, const BlockParts& parts,
                 const SiteBlock* site) {
    const Entry e = SplitEntry(entry);
    if (!e.valid) return;
    if (SizeBound(entry, parts, site) <= kSmallBlock) {
        char buffer[kSmallBlock];
        BufferWriter writer(buffer);
        WriteBlock(writer, e, parts, site);
        out.append(writer.written());
    } else {
        StringWriter writer(out);
        WriteBlock(writer, e, parts, site);
    }
}

}  // namespace blocks

namespace {

std::pair<std::string_view, std::string_view> SplitViewAtFirstDot(std::string_view text) {
    std::size_t dot = 0;
    while (dot < text.size() && text[dot] != '.') ++dot;
    if (dot == text.size()) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

int CountDots(std::string_view name) {
    int dots = 0;
    for (const char c : TrimmedView(name)) dots += c == '.';
    return dots;
}

std::string ToForwardSlashes(std::string_view path) {
    std::string out(TrimmedView(path));
    if (!out.empty() && out.back() == '\\') out.pop_back();
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::pair<std::string, std::string> SplitAtFirstDot(std::string_view text) {
    const auto [before, after] = SplitViewAtFirstDot(text);
    return {std::string(before), std::string(after)};
}

std::string VirtualHostDirectives(const HostList& hosts, const std::string& email,
                                  const std::string& root) {
    const blocks::BlockParts parts(email, ToForwardSlashes(root));
    std::string out;
    out.reserve(blocks::DirectivesSizeBound(hosts, parts));
    for (std::size_t i = 0; i < hosts.size(); ++i) blocks::AppendBlock(out, hosts[i], parts);
    return out;
}

}  // namespace ormeau
