// The pages of the program's Apache sites as a browser gets them, asked for
// as the user after the site job: each site at its entry's address with its
// name, over HTTP and over HTTPS, and for each that does not answer with its
// own page, why (the folder Apache may not cross, the page missing, the
// folder that is a file, another site's page) and what to do. No Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/services/site_pages.h"

namespace ormeau {

struct SitePagesPlaces {
    std::string apacheDir = "/etc/apache2";  // sites-available/ormeau.conf
    std::string errorLog = "/var/log/apache2/error.log";
    std::string defaultPage = "/var/www/html/index.html";  // Debian's own page
    std::string apacheUser = "www-data";                   // who Apache's children run as
    int httpPort = 80;
    int httpsPort = 443;
    int timeoutMilliseconds = 2000;
    // More tries, a third of a second apart, of the sites that did not
    // answer with their page: a server reloaded just now may take a moment.
    int attempts = 8;
    // How long the first site is asked again while it gives no answer (a
    // server still reading its configuration after a reload): this, and
    // this much more for each site asked (2 minutes were seen at 100,000
    // sites).
    int settleMilliseconds = 10000;
    int settleMicrosecondsPerSite = 3000;
    unsigned threads = 32;
};

class LocalSitePages final : public SitePages {
public:
    explicit LocalSitePages(SitePagesPlaces places) : places_(std::move(places)) {}

    std::vector<ServedSite> Served() override;
    bool HoldsWork(const std::string& directory) override;
    std::vector<std::string> Unanswered(const std::vector<SitePage>& sites) override;
    std::vector<std::string> FoldersToOpen() override { return toOpen_; }
    void OpenToApache(const std::string& folder) override;

private:
    SitePagesPlaces places_;
    std::vector<std::string> toOpen_;
};

// The first folder of `directory`'s path ("/" and each part down to the
// directory itself) that the user `uid` of group `gid` may not search:
// neither its owner, its group, an ACL entry nor the others give it "x".
// Empty when every one may be crossed (or cannot be seen).
std::string FolderNotSearchable(const std::string& directory, unsigned uid, unsigned gid);

// Adds to the folder's access ACL the search right for the user `uid`
// (setfacl -m u:UID:x): the entry made or given "x", the mask given "x";
// without an ACL, one is made from the folder's mode. Returns 0 or errno.
int GrantSearch(const std::string& folder, unsigned uid);

// In what Apache's error log said, the last line of the request made from
// the local port `port` ("[client ADDRESS:PORT]"); empty when none.
std::string ErrorLineOfRequest(std::string_view log, int port);

}  // namespace ormeau
