#include "core/settings.h"

#include "core/text.h"

namespace ormeau {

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
        if (row.field == &Settings::Bloc && settings.Bloc.empty()) continue;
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

void ReadSettings(Settings& settings, FileService& files) {
    settings.Fichier = kDefaultListFile;
    ParseSettings(files.ReadAll(kSettingsFile), settings);
}

void WriteSettings(const Settings& settings, FileService& files) {
    const std::string content = FormatSettings(settings);
    files.ReplaceFile(kSettingsFile, TextContent(content));
}

}  // namespace ormeau
