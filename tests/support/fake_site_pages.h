// A fake of the sites' pages: the sites served before, the folders that hold
// the user's work, the lines it is told to give, and what it was asked.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/services/site_pages.h"

namespace ormeau::testing {

class FakeSitePages : public SitePages {
public:
    std::vector<ServedSite> served;       // what Served gives
    std::set<std::string> work;           // the folders HoldsWork says hold work
    std::vector<std::string> unanswered;  // what Unanswered gives
    std::vector<std::vector<SitePage>> asked;
    std::vector<std::string> toOpen;     // what FoldersToOpen gives
    std::vector<std::string> opened;     // what OpenToApache was given
    std::vector<std::string> afterOpen;  // what Unanswered gives once a folder was opened

    std::vector<ServedSite> Served() override { return served; }
    bool HoldsWork(const std::string& directory) override { return work.count(directory) != 0; }
    std::vector<std::string> Unanswered(const std::vector<SitePage>& sites) override {
        asked.push_back(sites);
        return opened.empty() ? unanswered : afterOpen;
    }
    std::vector<std::string> FoldersToOpen() override { return toOpen; }
    void OpenToApache(const std::string& folder) override { opened.push_back(folder); }
};

}  // namespace ormeau::testing
