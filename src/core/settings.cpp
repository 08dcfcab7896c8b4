/*
 * Reads, checks and writes the program's settings, kept as "[section]" headers and "key=value"
 * lines. The table kSettingsKeys drives the work: a row ties a key and its section to a field of
 * Settings, with its default and its check, and parsing, formatting and merging walk the same
 * rows. Reading sets the defaults, then lets the file's lines overwrite them. Saving either writes
 * the whole file from the fields, or merges into the file as it now stands only the fields that
 * changed since they were read. The refusal functions give a French sentence, or nullptr for a
 * value they accept; parsing and writing do not call them.
 */
#include "core/settings.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/entry.h"
#include "core/failure.h"
#include "core/text.h"

namespace ormeau {

namespace {

bool IsMailboxCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == '%';
}

}  // namespace

const char* SitesRootRefusal(std::string_view value) {
    // As the site file is made of it: trimmed, a last backslash dropped,
    // every other one a "/".
    std::string r = Trim(value);
    // One backslash only is dropped: "\srv\www\" becomes "/srv/www", and a lone "\" becomes empty,
    // which is refused below.
    if (!r.empty() && r.back() == '\\') r.pop_back();
    std::replace(r.begin(), r.end(), '\\', '/');
    if (r.empty() || r[0] != '/') return "Root n'est pas un chemin absolu";
    for (const char c : r) {
        // Without the cast, the bytes of an accented letter would be negative where char is
        // signed, and would be refused as control characters.
        if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"') {
            return "Root contient un caractère de contrôle ou un guillemet";
        }
    }
    // Whole parts are compared, so "/srv/../etc" is refused while "/srv/a..b" passes. On the last
    // part `slash` is npos, and substr then takes all that is left.
    for (std::string_view rest = r; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return "Root contient une partie \"..\"";
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return nullptr;
}

const char* ServerAdminRefusal(std::string_view value) {
    const std::size_t at = value.find('@');
    const std::string_view mailbox = value.substr(0, at);
    if (mailbox.empty() || !std::all_of(mailbox.begin(), mailbox.end(), IsMailboxCharacter)) {
        return "Email n'est pas une adresse simple";
    }
    // The "@" is optional: "webmaster" alone passes, but "webmaster@" has an empty domain and is
    // refused.
    if (at != std::string_view::npos) {
        const std::string_view domain = value.substr(at + 1);
        if (domain.empty() || !HasOnlyHostNameCharacters(domain)) {
            return "Email n'est pas une adresse simple";
        }
    }
    return nullptr;
}

const SettingsKey& RowOf(std::string Settings::*field) {
    for (const SettingsKey& row : kSettingsKeys) {
        if (row.field == field) return row;
    }
    // Reached only when a field has no row in the table, which is a mistake in the program and not
    // in the user's input.
    throw std::logic_error("a field of Settings without its row in kSettingsKeys");
}

const char* SettingRefusal(std::string Settings::*field, std::string_view value) {
    const SettingsKey& row = RowOf(field);
    // A row without a check accepts any value.
    return row.check != nullptr ? row.check(value) : nullptr;
}

// Section headers play no part here: a key counts wherever it stands. When a key is repeated its
// last line wins, and "key=" with nothing after it empties the field, even one that had a default.
void ParseSettings(std::string_view content, Settings& settings) {
    for (const std::string& line : SplitLines(content)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = UpperCase(Trim(std::string_view(line).substr(0, eq)));
        // The first row with that key, whatever its case, takes the value.
        for (const SettingsKey& row : kSettingsKeys) {
            if (key == UpperCase(row.key)) {
                settings.*row.field = Trim(std::string_view(line).substr(eq + 1));
                break;
            }
        }
    }
}

std::string FormatSettings(const Settings& settings) {
    std::string out;
    std::string_view section;
    for (const SettingsKey& row : kSettingsKeys) {
        // Skipped before the section is looked at, so that a section whose keys are all left out
        // gets no header.
        if (row.onlyWhenSet && (settings.*row.field).empty()) continue;
        // A header is written whenever the section changes from one row to the next, so the rows
        // of one section must stand together in the table, or its header would appear twice.
        if (row.section != section) {
            if (!section.empty()) out += "\r\n";
            section = row.section;
            out += '[';
            out += section;
            out += "]\r\n";
        }
        out += row.key;
        out += '=';
        out += settings.*row.field;
        out += "\r\n";
    }
    return out;
}

namespace {

// One line of a file: its text and its line end ("" for a last line
// without one).
struct Line {
    std::string_view text;
    std::string_view end;
};

// The views point into `content`, which must outlive the result. Texts and ends put back together
// give `content` byte for byte: "a\r\nb" gives "a" with "\r\n", then "b" with no end.
std::vector<Line> LinesWithEnds(std::string_view content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t stop = content.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back({content.substr(start), {}});
            break;
        }
        const std::size_t endLength =
            content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n' ? 2 : 1;
        lines.push_back({content.substr(start, stop - start), content.substr(stop, endLength)});
        start = stop + endLength;
    }
    return lines;
}

// The upper-cased trimmed key of a "key=value" line, or nothing.
std::optional<std::string> KeyOf(std::string_view line) {
    // Cut, trimmed and upper-cased as ParseSettings does it, so that the merge finds the same
    // lines as the reader.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return UpperCase(Trim(line.substr(0, eq)));
}

// The upper-cased section name of a "[name]" line, or nothing.
std::optional<std::string> SectionOf(std::string_view line) {
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
    return UpperCase(std::string_view(trimmed).substr(1, trimmed.size() - 2));
}

}  // namespace

// Lines are neither inserted nor removed while the rows are walked: edits are noted by line index
// in `replaced` and `after`, so the indexes stay true until the output is put together at the end.
std::string MergeSettings(std::string_view onDisk, const Settings& now, const Settings& asRead) {
    const std::vector<Line> lines = LinesWithEnds(onDisk);
    std::string_view eol = "\r\n";
    if (!lines.empty() && !lines.front().end.empty()) eol = lines.front().end;

    // What replaces each line, and what comes after it.
    std::vector<std::optional<std::string>> replaced(lines.size());
    std::vector<std::string> after(lines.size());
    // Sections that have no header, with their lines, in the table's order.
    std::vector<std::pair<std::string_view, std::string>> added;

    for (const SettingsKey& row : kSettingsKeys) {
        const std::string& value = now.*row.field;
        // An unchanged field leaves its line alone, so that a value written to the file by
        // something else since the reading is kept.
        if (value == asRead.*row.field) continue;
        const std::string key = UpperCase(row.key);
        const std::string keyLine = std::string(row.key) + "=" + value;
        // The last line of the key is the one the reader takes.
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (KeyOf(lines[i].text) == key) last = i;
        }
        if (last) {
            const std::string_view text = lines[*last].text;
            // The key's own spelling and spacing stay up to the "=": " root = /old" becomes " root
            // =/new".
            replaced[*last] = std::string(text.substr(0, text.find('=') + 1)) + value;
            continue;
        }
        // After the last line that is not empty of the section's first header.
        const std::string section = UpperCase(row.section);
        std::optional<std::size_t> place;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!place) {
                if (SectionOf(lines[i].text) == section) place = i;
                continue;
            }
            if (SectionOf(lines[i].text)) break;
            if (!Trim(lines[i].text).empty()) place = i;
        }
        if (place) {
            after[*place] += keyLine;
            after[*place] += eol;
            continue;
        }
        auto it = std::find_if(added.begin(), added.end(),
                               [&](const auto& s) { return s.first == row.section; });
        if (it == added.end()) {
            added.emplace_back(row.section,
                               "[" + std::string(row.section) + "]" + std::string(eol));
            it = std::prev(added.end());
        }
        it->second += keyLine;
        it->second += eol;
    }
    std::string appended;
    for (const auto& [section, text] : added) {
        if (!lines.empty() || !appended.empty()) appended += eol;  // an empty line between
        appended += text;
    }

    std::string out;
    out.reserve(onDisk.size() + appended.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += replaced[i] ? std::string_view(*replaced[i]) : lines[i].text;
        // A last line without an end that gains lines after it needs one.
        std::string_view end = lines[i].end;
        // Otherwise the first added line would be joined to the file's last one.
        if (end.empty() && (!after[i].empty() || !appended.empty())) end = eol;
        out += end;
        out += after[i];
    }
    out += appended;
    return out;
}

void ReadSettings(Settings& settings, FileService& files) {
    // A field whose row has no default keeps what it held. The defaults stay in place when the
    // file cannot be read and ReadAll throws.
    for (const SettingsKey& row : kSettingsKeys) {
        if (!row.byDefault.empty()) settings.*row.field = row.byDefault;
    }
    ParseSettings(files.ReadAll(kSettingsFile), settings);
}

void WriteSettings(const Settings& settings, FileService& files) {
    const std::string content = FormatSettings(settings);
    files.ReplaceFile(kSettingsFile, TextContent(content));
}

void WriteChangedSettings(const Settings& now, const Settings& asRead, FileService& files) {
    std::string onDisk;
    try {
        onDisk = files.ReadAll(kSettingsFile);
    } catch (const Failure& f) {
        // Only a missing file leads to a full write; after any other failure the file may still
        // hold settings, so nothing is written over it.
        if (f.number() != failure::kFileNotFound) throw;
        WriteSettings(now, files);
        return;
    }
    const std::string content = MergeSettings(onDisk, now, asRead);
    files.ReplaceFile(kSettingsFile, TextContent(content));
}

}  // namespace ormeau
