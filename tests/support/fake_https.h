// A fake of the local HTTPS service: what it is asked, in order, and the
// lines it is told to give.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/services/https_trust.h"

namespace ormeau::testing {

class FakeHttpsTrust : public HttpsTrust {
public:
    std::vector<std::string> untrusting;  // what UntrustingBrowsers gives
    std::vector<std::string> afterFill;   // what TrustInBrowsers gives
    std::string probeLine;                // what ProbeSite gives
    std::vector<std::string> calls;       // "authority", "certificate", "fill", "check", "probe"
    std::vector<HttpsSite> probed;
    std::vector<std::vector<std::string>> certified;

    std::string AuthorityCertificate() override {
        calls.push_back("authority");
        return "AUTHORITY PEM";
    }
    SiteCertificate CertificateFor(const std::vector<std::string>& names) override {
        calls.push_back("certificate");
        certified.push_back(names);
        return {"CERTIFICATE PEM " + names.front(), "KEY PEM " + names.front()};
    }
    std::vector<std::vector<std::string>> sites;  // what HelperInput was given
    bool turnedOff = false;
    std::string HelperInput(const std::vector<std::vector<std::string>>* given) override {
        calls.push_back("input");
        turnedOff = given == nullptr;
        if (given) sites = *given;
        return given ? "HTTPS INPUT" : "HTTPS OFF";
    }
    // Each site made in turn, told to the progress, which may stop it; what
    // was made kept when asked.
    int kept = 0;
    std::optional<std::string> MakeHelperInput(const std::vector<std::vector<std::string>>* given,
                                               const Progress& progress) override {
        for (std::size_t done = 0; given && progress && done <= given->size(); ++done) {
            if (!progress(done, given->size())) return std::nullopt;
        }
        return HelperInput(given);
    }
    void KeepMadeCertificates(const std::function<void()>& /*whileWaiting*/) override { ++kept; }
    std::vector<std::string> TrustInBrowsers() override {
        calls.push_back("fill");
        return afterFill;
    }
    std::vector<std::string> UntrustingBrowsers() override {
        calls.push_back("check");
        return untrusting;
    }
    std::string ProbeSite(const HttpsSite& site) override {
        calls.push_back("probe");
        probed.push_back(site);
        return probeLine;
    }
};

}  // namespace ormeau::testing
