// The settings file "hosts.ini" in the working directory.
#pragma once

#include <string>
#include <string_view>

#include "core/services/files.h"

namespace ormeau {

inline constexpr const char* kSettingsFile = "hosts.ini";
inline constexpr const char* kDefaultListFile = "hosts.txt";

// The settings, each field named for what it is for; kSettingsKeys gives
// each one's key in the file, its section, its default and its check.
struct Settings {
    // [General]
    std::string listFile;     // the list file's path
    std::string defaultLine;  // the one line of an emptied hosts file and of an empty list
    std::string editor;       // opens the system hosts file and Apache's configuration
    std::string blockMode;    // flag: the list goes into the program's block of the hosts file
    // [Serveur]
    std::string serverProgram;  // the web server's program (its start or reload)
    std::string serverConfig;   // the web server's configuration file, opened in the editor
    std::string sitesRoot;      // the folder under which each site has its folder
    std::string serverAdmin;    // the sites' ServerAdmin: a mailbox, maybe with "@" and a domain
    std::string autoLoad;       // flag: "Chargement automatique"
    std::string siteMode;       // flag: "Lancer Apache..." serves the program's site first
    std::string httpsMode;      // flag: the program's site is served over HTTPS too
    // [Proxy]
    std::string proxyProgram;     // the proxy started with the web server
    std::string proxyRemark;      // free text, read and written back, with no other use
    std::string proxyIcon;        // the picture file shown beside the proxy switch
    std::string proxyWithServer;  // flag: "Lancer Proxy"
};

// Why a value read for a key cannot be used, in French, naming the key
// ("Root n'est pas un chemin absolu"); nullptr when it can.
using SettingCheck = const char* (*)(std::string_view value);

// One key of the settings file, its whole meaning: the section it is written
// under, its name as written, the field that holds its value, the value the
// field has when the file does not give one, and the check of a value where
// one can be refused (none: any text is taken as it is; a flag is set by any
// case of "Oui", see IsFlagSet).
struct SettingsKey {
    std::string_view section;
    std::string_view key;
    std::string Settings::*field;
    std::string_view byDefault = {};
    SettingCheck check = nullptr;
    // Written only when it has a value: a key only some settings files hold.
    bool onlyWhenSet = false;
};

// The checks of Root and Email, which go into the Apache site file as they
// are: Root an absolute path (backslashes read as "/") holding no control
// character, no double quote and no ".." part; Email a mailbox of ASCII
// letters, digits and "._-+%", maybe followed by "@" and a host name.
const char* SitesRootRefusal(std::string_view value);
const char* ServerAdminRefusal(std::string_view value);

// Every key of "hosts.ini", in the order the file is written. Reading,
// writing and checking all go by this table: a new key is one more row (and
// its field).
inline constexpr SettingsKey kSettingsKeys[] = {
    {.section = "General",
     .key = "Fichier",
     .field = &Settings::listFile,
     .byDefault = kDefaultListFile},
    {.section = "General", .key = "Defaut", .field = &Settings::defaultLine},
    {.section = "General", .key = "Editeur", .field = &Settings::editor},
    {.section = "General", .key = "Bloc", .field = &Settings::blockMode, .onlyWhenSet = true},
    {.section = "Serveur", .key = "Apache", .field = &Settings::serverProgram},
    {.section = "Serveur", .key = "Conf", .field = &Settings::serverConfig},
    {.section = "Serveur", .key = "Root", .field = &Settings::sitesRoot, .check = SitesRootRefusal},
    {.section = "Serveur",
     .key = "Email",
     .field = &Settings::serverAdmin,
     .check = ServerAdminRefusal},
    {.section = "Serveur", .key = "Auto", .field = &Settings::autoLoad},
    {.section = "Serveur", .key = "Site", .field = &Settings::siteMode, .onlyWhenSet = true},
    {.section = "Serveur", .key = "Https", .field = &Settings::httpsMode, .onlyWhenSet = true},
    {.section = "Proxy", .key = "Proxy", .field = &Settings::proxyProgram},
    {.section = "Proxy", .key = "remProxy", .field = &Settings::proxyRemark},
    {.section = "Proxy", .key = "IconeProxy", .field = &Settings::proxyIcon},
    {.section = "Proxy", .key = "ProxyAuto", .field = &Settings::proxyWithServer},
};

// The row of `field` in kSettingsKeys.
const SettingsKey& RowOf(std::string Settings::*field);
// Why `value`, read for `field`, cannot be used (its row's check); nullptr
// when it can.
const char* SettingRefusal(std::string Settings::*field, std::string_view value);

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

// Fills `settings` from "hosts.ini", each field that has a default first
// given it (a field without one keeps its value where the file has no key);
// fails when the file cannot be read.
void ReadSettings(Settings& settings, FileService& files);
// Replaces "hosts.ini" whole; a failure leaves the old file as it was.
void WriteSettings(const Settings& settings, FileService& files);
// Reads "hosts.ini" again and replaces it with MergeSettings: what another
// program wrote there meanwhile stays. A file that is gone is written whole
// (WriteSettings); one that cannot be read raises, and is left alone.
void WriteChangedSettings(const Settings& now, const Settings& asRead, FileService& files);

}  // namespace ormeau
