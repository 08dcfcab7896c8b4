// ormeau_job_input: the privileged jobs' inputs for the shell tests, made by
// the program's own writers, so that no test spells a job's format itself.
//
//   ormeau_job_input site ROOT EMAIL [ENTRY...]   the site job's input
//   ormeau_job_input https-off                    the https job's input that
//                                                 takes HTTPS away
//   ormeau_job_input request WORD [FILE]          one request to the helper:
//                                                 the job's word, the length
//                                                 and the content of FILE
//                                                 (standard input without)
//
// Each prints what it makes on standard output, byte for byte.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "privileged/helper_protocol.h"
#include "privileged/site_settings.h"
#include "tls/https_input.h"

namespace {

int Usage() {
    std::fputs(
        "usage: ormeau_job_input site ROOT EMAIL [ENTRY...]\n"
        "       ormeau_job_input https-off\n"
        "       ormeau_job_input request WORD [FILE]\n",
        stderr);
    return 64;
}

int Print(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view what = argv[1];
    if (what == "site" && argc >= 4) {
        ormeau::SiteSettings site{argv[2], argv[3], {}};
        for (int i = 4; i < argc; ++i) site.entries.emplace_back(argv[i]);
        return Print(ormeau::WriteSiteSettings(site));
    }
    if (what == "https-off" && argc == 2) {
        return Print(ormeau::tls::FormatHttpsInput({}));
    }
    if (what == "request" && (argc == 3 || argc == 4)) {
        std::ifstream file;
        if (argc == 4) {
            file.open(argv[3], std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "ormeau_job_input: %s: illisible\n", argv[3]);
                return 66;
            }
        }
        std::istream& in = argc == 4 ? file : std::cin;
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        return Print(ormeau::helper::RequestText(argv[2], content));
    }
    return Usage();
}
