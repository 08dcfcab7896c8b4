// The browsers' own trust stores (NSS databases) in a user's home: where
// they are, putting the user's local authority into each, and whether each
// trusts it. Always as the user: the databases are the user's files.
// Through NSS's certutil (Debian's libnss3-tools), started with its
// arguments apart, never through a shell. Standard C++ and POSIX only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tls/certificates.h"

namespace ormeau::trust {

// One NSS database that a browser reads.
struct TrustStore {
    std::string browser;    // "Firefox" or "Chromium": the program to close
    std::string label;      // how the window names it: "Firefox, profil « default-esr »"
    std::string directory;  // the database's directory (certutil's -d sql:DIR)
    // Made when it is missing (Chromium's ~/.pki/nssdb, which NSS makes on
    // Chromium's first start): it is listed then even when it is not there.
    bool makeWhenMissing = false;
};

// Where the stores are looked for.
struct Places {
    std::string home;  // the user's home directory
    // Programs whose presence means that Chromium is installed, so that its
    // ~/.pki/nssdb is made when it is missing.
    std::vector<std::string> chromiumPrograms = {"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                                 "/usr/bin/google-chrome",
                                                 "/usr/bin/google-chrome-stable"};
};

// One place in a home where a browser keeps its stores: one row of the
// table of places (browser_trust.cpp), the one list of them; the user's
// manual names each place (a test holds the two together).
struct StorePlace {
    std::string_view browser;  // TrustStore::browser of its stores
    // How the window names it; for a profiles' directory, followed by
    // ", profil « NAME »" for each profile.
    std::string_view label;
    std::string_view path;  // below the home
    // A directory of Firefox profiles listed in its profiles.ini, each an
    // NSS database; otherwise the place is one NSS database.
    bool profiles = false;
    // Made when it is missing and the browser is installed (Places'
    // chromiumPrograms), as the browser makes it on its first start.
    bool makeWhenInstalled = false;
};

// The table of places, in the order the stores are listed.
std::span<const StorePlace> StorePlaces();

// Every store of the user's browsers that is there, place by place.
std::vector<TrustStore> FindTrustStores(const Places& places);

// NSS's certutil, at its path on Debian.
struct Tool {
    std::string certutil = "/usr/bin/certutil";
    std::string vfychain = "/usr/bin/vfychain";
};

// What became of a store.
struct StoreState {
    TrustStore store;
    bool trusted = false;  // the authority is there, trusted to name web sites
    bool added = false;    // it was put there just now
    // A running program holds the database open: a browser that reads it
    // once at its start, and must be restarted to see the authority.
    bool heldOpen = false;
    std::string problem;  // why it could not be added or checked (certutil's own words)
    // An earlier authority of the user is still there and trusted: one made
    // before, for other names (it could not be taken out).
    bool earlierLeft = false;
    // It would trust a certificate that the authority's issuer signed for a
    // name outside the list (ProveLimits): the name.
    std::string beyondLimits;
};

// Whether the store trusts the authority (`certificatePem`, nickname
// `nickname`): the same certificate under that nickname, with the trust
// flag "C" (trusted to issue servers' certificates).
StoreState CheckStore(const TrustStore& store, const std::string& certificatePem,
                      const std::string& nickname, const Tool& tool = {});

// Puts the authority into the store unless it trusts it already, making
// the database when the store says so (an empty one, no password, as NSS
// makes it).
StoreState AddToStore(const TrustStore& store, const std::string& certificatePem,
                      const std::string& nickname, const Tool& tool = {});

// Whether a process of the user holds the database in `directory` open.
bool DatabaseHeldOpen(const std::string& directory);

// Takes out of the store every earlier authority of the user (a nickname
// that IsAuthorityNameOf gives, under another certificate than
// `certificatePem`); `state.earlierLeft` says whether one is left.
void RemoveOtherAuthorities(const TrustStore& store, const std::string& certificatePem,
                            const std::string& user, const std::string& machine, const Tool& tool,
                            StoreState& state);

// The French lines that name each store that does not trust the authority,
// that still trusts an earlier one, or that would trust a certificate for a
// name outside the list, each with what to do; none when all is well. A
// running browser is not told to restart: its database (SQLite, shared) is
// read again while it runs.
std::vector<std::string> DescribeUntrusted(const std::vector<StoreState>& states);

// A public name that `limits` leave out, for the proof below.
std::string NameOutside(const tls::NameLimits& limits);

// The proof that the authority vouches for the list's names only: a
// certificate that its issuer signs there and then for a name outside the
// list (NameOutside; its key thrown away, the certificate written only into
// a private temporary directory for NSS's vfychain, removed after) must be
// refused by the system's verifier (OpenSSL, against `systemTrustFile`, or
// the system's store when it is empty) and by NSS over each store of
// `states` that trusts the authority, while one for a listed name is taken.
// Each store that takes it gets its `beyondLimits`; the lines are those of
// the system's store, when it takes it.
std::vector<std::string> ProveLimits(const tls::Authority& authority,
                                     std::vector<StoreState>& states, const Tool& tool,
                                     const std::string& systemTrustFile);

// A line for each Firefox profile of `places` whose prefs.js or user.js
// turns DNS over HTTPS on (network.trr.mode 2 or 3): Firefox then reads
// /etc/hosts once per run, and a site added since may go to a public
// resolver.
std::vector<std::string> DescribeDnsOverHttps(const Places& places);

}  // namespace ormeau::trust
