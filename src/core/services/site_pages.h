// The served sites' pages, as a browser gets them: the service
// `Platform::pages`.
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"

namespace ormeau {

// One site of the program's Apache site as a browser reaches it: the
// entry's address, the site's name, its document directory (without its
// last "/"), whether HTTPS serves it too, and whether to ask it for its page
// (the others are known only by their pages, to tell which site answered).
struct SitePage {
    std::string address;
    std::string name;
    std::string directory;
    bool https = false;
    bool ask = true;
};
// A site served now by the program's site file: its name and directory.
struct ServedSite {
    std::string name;
    std::string directory;
};
// The pages of the program's sites, as a browser gets them.
class SitePages {
public:
    virtual ~SitePages() = default;
    // The sites of the program's site file as it stands, before it is
    // written again; none when there is none.
    virtual std::vector<ServedSite> Served() = 0;
    // Whether a site's folder holds anything but the page the site job
    // made in it: the user's work.
    virtual bool HoldsWork(const std::string& directory) = 0;
    // Asks each site marked `ask` for "/" over HTTP, and over HTTPS where it
    // is served so; each French line names one site that does not answer
    // with its own page, why, and what to do (with Apache's own error line
    // for that request where it can be read).
    virtual std::vector<std::string> Unanswered(const std::vector<SitePage>& sites) = 0;
    // The folders of the user's own that the last Unanswered found Apache
    // may not cross (a 403 for want of the search right), and the grant of
    // that right to Apache's user alone, as the user, by an ACL entry
    // ("setfacl -m u:www-data:x"); it fails naming the folder. By default
    // there are none.
    virtual std::vector<std::string> FoldersToOpen() { return {}; }
    virtual void OpenToApache(const std::string& /*folder*/) {}
};

}  // namespace ormeau
