// The privileged route: a root helper started through pkexec, handed its
// input, waited for while the window keeps painting. The helper's jobs are
// the rows of privileged_jobs.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/services.h"

namespace ormeau {

// How a helper ended: `status` as waitpid gives it (-1 when its end could
// not be known), `errors` what pkexec and the helper wrote on standard error.
struct HelperRun {
    int status = -1;
    std::string errors;
};

// The bytes a helper reads on its standard input, given piece by piece to
// `put`, which returns 0 or an errno value that stops the input.
using HelperInput = std::function<int(const std::function<int(std::string_view)>& put)>;

class PrivilegedRunner {
public:
    PrivilegedRunner(std::string pkexec, Desktop& desktop, std::function<void()> whileWaiting)
        : pkexec_(std::move(pkexec)), desktop_(desktop), whileWaiting_(std::move(whileWaiting)) {}

    // Starts `pkexec --disable-internal-agent HELPER` as a child, whose
    // standard input is a sealed file in memory holding `input` (the helper
    // reads it at its own pace, nothing can change it, and the program never
    // blocks on writing it), and waits for it: the busy cursor shows and
    // `whileWaiting` runs every few milliseconds, so that the window keeps
    // painting through the polkit dialog. Fails, with `subject`, when the
    // helper is not installed (1105), the input cannot be made, or pkexec
    // cannot be started (80).
    HelperRun Run(const std::string& helper, const HelperInput& input, const std::string& subject);

private:
    std::string pkexec_;
    Desktop& desktop_;
    std::function<void()> whileWaiting_;
};

// The failure for the end of a helper run, with `subject`: pkexec's own
// 126 and 127 (dismissed, refused, no agent, no system bus, no helper), the
// helpers' exit codes (helper_protocol.h): a write that failed with the errno
// it names, a damaged block with its line, anything else the helper's own
// failure. No failure (number 0) for a helper that did its job.
Failure HelperFailure(int status, const std::string& errors, const std::string& subject);

// Where Apache's error line puts its error: the file and line of "Syntax
// error on line N of FILE:" or of "... defined at FILE:N"; no file when it
// names none.
struct ConfigurationPlace {
    std::string file;
    long line = 0;
};
ConfigurationPlace ApacheErrorPlace(std::string_view apacheLine);

// The subject of a configuration that Apache refused: the file and line of
// its error when it names them, its line, and that the sites served before
// are served still (the site file was put back, the server left alone).
std::string RefusedConfigurationSubject(std::string_view apacheLine);
inline constexpr const char* kSitesStillServed =
    "Les sites servis avant le sont encore : Apache garde sa configuration précédente.";

}  // namespace ormeau
