// The settings file "hosts.ini" in the working directory.
#pragma once

#include <string>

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
};

// Reads `content` as the settings file does: key=value lines, keys trimmed
// and upper-cased, values trimmed, unknown keys and lines without "=" skipped.
void ParseSettings(std::string_view content, Settings& settings);
// The seventeen lines of the file, each ended by CR LF.
std::string FormatSettings(const Settings& settings);

// Fills `settings` from "hosts.ini"; fails when the file cannot be read.
void ReadSettings(Settings& settings, FileService& files);
// Replaces "hosts.ini" whole; a failure leaves the old file as it was.
void WriteSettings(const Settings& settings, FileService& files);

}  // namespace ormeau
