#include "core/settings.h"

#include <array>
#include <utility>

#include "core/text.h"

namespace ormeau {

namespace {

using Field = std::string Settings::*;

// Looked up in this order; the first equal key takes the value.
constexpr std::array<std::pair<std::string_view, Field>, 12> kKeys{{
    {"FICHIER", &Settings::Fichier},
    {"DEFAUT", &Settings::Defaut},
    {"EDITEUR", &Settings::Editeur},
    {"APACHE", &Settings::Apache},
    {"CONF", &Settings::Conf},
    {"ROOT", &Settings::Root},
    {"EMAIL", &Settings::Email},
    {"AUTO", &Settings::Auto},
    {"PROXY", &Settings::Proxy},
    {"REMPROXY", &Settings::remProxy},
    {"ICONEPROXY", &Settings::IconeProxy},
    {"PROXYAUTO", &Settings::ProxyAuto},
}};

}  // namespace

void ParseSettings(std::string_view content, Settings& settings) {
    for (const std::string& line : SplitLines(content)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = UpperCase(Trim(std::string_view(line).substr(0, eq)));
        for (const auto& [name, field] : kKeys) {
            if (key == name) {
                settings.*field = Trim(std::string_view(line).substr(eq + 1));
                break;
            }
        }
    }
}

std::string FormatSettings(const Settings& s) {
    std::string out;
    auto line = [&out](std::string_view a, std::string_view b = {}) {
        out += a;
        out += b;
        out += "\r\n";
    };
    line("[General]");
    line("Fichier=", s.Fichier);
    line("Defaut=", s.Defaut);
    line("Editeur=", s.Editeur);
    line("");
    line("[Serveur]");
    line("Apache=", s.Apache);
    line("Conf=", s.Conf);
    line("Root=", s.Root);
    line("Email=", s.Email);
    line("Auto=", s.Auto);
    line("");
    line("[Proxy]");
    line("Proxy=", s.Proxy);
    line("remProxy=", s.remProxy);
    line("IconeProxy=", s.IconeProxy);
    line("ProxyAuto=", s.ProxyAuto);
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
