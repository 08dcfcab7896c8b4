// The settings file "hosts.ini" in the working directory.
#pragma once

#include <string>
#include <string_view>

#include "core/services.h"

namespace ormeau {

inline constexpr const char* kSettingsFile = "hosts.ini";
inline constexpr const char* kDefaultListFile = "hosts.txt";

struct Settings {
    // [General]
    std::string Fichier;
    std::string Defaut;
    std::string Editeur;
    // [Serveur]
    std::string Apache;
    std::string Conf;
    std::string Root;
    std::string Email;
    std::string Auto;
    // [Proxy]
    std::string Proxy;
    std::string remProxy;
    std::string IconeProxy;
    std::string ProxyAuto;
    std::string Bloc;
    std::string Site;
    std::string Https;
};

// One key of the settings file: the section it is written under, its name as
// written, and the field that holds its value.
struct SettingsKey {
    std::string_view section;
    std::string_view key;
    std::string Settings::*field;
    // Written only when it has a value: a key only some settings files hold.
    bool onlyWhenSet = false;
};

// Every key of "hosts.ini", in the order the file is written. Reading and
// writing both go by this table: a new key is one more row.
inline constexpr SettingsKey kSettingsKeys[] = {
    {"General", "Fichier", &Settings::Fichier},   {"General", "Defaut", &Settings::Defaut},
    {"General", "Editeur", &Settings::Editeur},   {"General", "Bloc", &Settings::Bloc, true},
    {"Serveur", "Apache", &Settings::Apache},     {"Serveur", "Conf", &Settings::Conf},
    {"Serveur", "Root", &Settings::Root},         {"Serveur", "Email", &Settings::Email},
    {"Serveur", "Auto", &Settings::Auto},         {"Serveur", "Site", &Settings::Site, true},
    {"Serveur", "Https", &Settings::Https, true}, {"Proxy", "Proxy", &Settings::Proxy},
    {"Proxy", "remProxy", &Settings::remProxy},   {"Proxy", "IconeProxy", &Settings::IconeProxy},
    {"Proxy", "ProxyAuto", &Settings::ProxyAuto},
};

// Reads `content` as the settings file does: key=value lines, keys trimmed
// and upper-cased, values trimmed, unknown keys and lines without "=" skipped.
void ParseSettings(std::string_view content, Settings& settings);
// The lines of the file, each ended by CR LF: each section's "[name]" line
// and its "key=value" lines, with an empty line between two sections. The
// keys that only some settings files hold (`Bloc`, `Site`, `Https`) are
// written only when they have a value.
std::string FormatSettings(const Settings& settings);

// `onDisk`, the settings file as it stands, with the keys whose values in
// `now` differ from `asRead` set to their new values: the line the reader
// takes for that key (the last one) gets the new value after its "=", and a
// key that has no line is added at the end of its section (the section is
// added at the end when it has no header). Every other byte stays as it is;
// added lines end as the file's first line does (CR LF in a file without
// one).
std::string MergeSettings(std::string_view onDisk, const Settings& now, const Settings& asRead);

// Fills `settings` from "hosts.ini"; fails when the file cannot be read.
void ReadSettings(Settings& settings, FileService& files);
// Replaces "hosts.ini" whole; a failure leaves the old file as it was.
void WriteSettings(const Settings& settings, FileService& files);
// Reads "hosts.ini" again and replaces it with MergeSettings: what another
// program wrote there meanwhile stays. A file that is gone is written whole
// (WriteSettings); one that cannot be read raises, and is left alone.
void WriteChangedSettings(const Settings& now, const Settings& asRead, FileService& files);

}  // namespace ormeau
