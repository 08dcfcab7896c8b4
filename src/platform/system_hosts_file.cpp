#include "platform/system_hosts_file.h"

#include <unistd.h>

#include <string_view>

#include "core/system_hosts.h"
#include "privileged/helper_protocol.h"
#include "privileged/jobs.h"
#include "privileged/name_cache.h"
#include "tls/https_input.h"

namespace ormeau {

namespace {

// A content made of pieces held elsewhere, given in order.
class PiecesContent final : public Content {
public:
    explicit PiecesContent(const std::vector<std::string_view>& pieces) : pieces_(pieces) {}
    std::uint64_t Size() const override {
        std::uint64_t size = 0;
        for (std::string_view piece : pieces_) size += piece.size();
        return size;
    }
    bool Emit(const Put& put) const override {
        for (std::string_view piece : pieces_) {
            if (!piece.empty() && !put(piece)) return false;
        }
        return true;
    }

private:
    const std::vector<std::string_view>& pieces_;
};

}  // namespace

void PrivilegedSystemHostsFile::Rewrite(const HostsWrite& write) {
    try {
        direct_.Rewrite(write);
        return;
    } catch (const Failure& f) {
        // Only a refusal for want of permission leads to the helper, and so to a possible password
        // dialog; other failures go to the caller as they are.
        if (f.number() != failure::kPermissionDenied) throw;
    }
    RewriteThroughHelper(write);
}

void PrivilegedSystemHostsFile::RewriteThroughHelper(const HostsWrite& write) {
    const std::string subject = Path();
    const HelperRun run = runner_.Run(
        route_.helper,
        [&](const std::function<int(std::string_view)>& put) {
            return helper::PutRequest(jobs::JobOf(write.mode).word, write.content, put);
        },
        subject);
    const Failure failure = HelperFailure(run.status, run.errors, subject);
    if (failure.number() != 0) throw failure;
}

namespace {

// The file the helper names in a failed write ("NAME : PATH : errno N"), or
// `otherwise`.
std::string FailedPath(const std::string& errors, const std::string& otherwise) {
    // Searching from the end takes the last failure reported. In "write : /etc/hosts : errno 28"
    // the last separator comes before the errno word and the one before it precedes the path, so
    // the result is "/etc/hosts"; the 3 is the separator's length.
    const std::size_t word = errors.rfind(std::string(" : ") + helper::kErrnoWord);
    if (word == std::string::npos) return otherwise;
    const std::size_t start = errors.rfind(" : ", word - 1);
    if (start == std::string::npos) return otherwise;
    return errors.substr(start + 3, word - start - 3);
}

}  // namespace

namespace {

// The site file, which a failure of the site's jobs names unless the helper
// names another file.
std::string SiteFilePath() {
    return std::string(helper::kApacheDirectory) + "/sites-available/ormeau.conf";
}

// The whole of a content, in one string.
std::string Whole(const Content& content) {
    std::string whole;
    content.Emit([&](std::string_view piece) {
        whole += piece;
        return true;
    });
    return whole;
}

// The failure of a job's end, as the helper would have said it, about
// `subject` (or, with `namedPath`, the file the end names); none when it
// ended well.
void ThrowIfFailed(const jobs::Job& job, const jobs::JobEnd& end, const std::string& subject,
                   bool namedPath = false) {
    const std::string said = jobs::JobEndText(job, end);
    const Failure failure =
        HelperFailure(end.code << 8, said, namedPath ? FailedPath(said, subject) : subject);
    if (failure.number() != 0) throw failure;
}

// The https inputs of one run, as the helper takes them: every input
// gathered, then every one checked in the run's light, before the first is
// done; then each done in turn.
void ServeHttpsHere(const Content& https, jobs::RunNotes& notes) {
    const jobs::Job& job = jobs::HttpsJob();
    const std::string whole = Whole(https);
    const auto parts = tls::SplitHttpsInput(whole);
    std::vector<std::string> inputs;
    for (const auto& pieces : parts) {
        std::string& input = inputs.emplace_back();
        for (std::string_view piece : pieces) input += piece;
        job.gather(input, notes);
    }
    for (const std::string& input : inputs) {
        std::uint64_t lines = 0;
        if (const char* why = jobs::RefusalInRun(job, input, lines, notes)) {
            jobs::JobEnd end;
            end.code = helper::kBadInput;
            end.says = why;
            ThrowIfFailed(job, end, SiteFilePath());
        }
    }
    for (const auto& pieces : parts) {
        const PiecesContent part(pieces);
        ThrowIfFailed(job, job.run({job.target, part, 0, true, nullptr, false, &notes}),
                      SiteFilePath());
    }
}

}  // namespace

void PrivilegedSite::ServeHere(const SiteJob& job) {
    if (job.hostsWrite) direct_.Rewrite(*job.hostsWrite);
    jobs::RunNotes notes;
    if (job.https) ServeHttpsHere(*job.https, notes);
    const jobs::Job& site = jobs::SiteJob();
    ThrowIfFailed(site, site.run({site.target, job.site, 0, true, nullptr, false, &notes}),
                  SiteFilePath(), /*namedPath=*/true);
}

void PrivilegedSite::Serve(const SiteJob& job) {
    // Root needs no helper: the same jobs, here.
    if (::geteuid() == 0) return ServeHere(job);
    // The hosts write, if any, then the sites' HTTPS, then the site: each a
    // request of its own.
    const jobs::Job& site = jobs::SiteJob();
    const HelperRun run = runner_.Run(
        route_.helper,
        [&](const std::function<int(std::string_view)>& put) {
            int err = 0;
            const auto request = [&](std::string_view word, const Content& content) {
                if (err == 0) err = helper::PutRequest(word, content, put);
            };
            if (job.hostsWrite) {
                request(jobs::JobOf(job.hostsWrite->mode).word, job.hostsWrite->content);
            }
            if (job.https) {
                // More sites than one input of the helper takes go as several.
                const std::string whole = Whole(*job.https);
                for (const auto& pieces : tls::SplitHttpsInput(whole))
                    request(jobs::HttpsJob().word, PiecesContent(pieces));
            }
            request(site.word, job.site);
            return err;
        },
        SiteFilePath());
    const std::string hosts = direct_.Path();
    // A failed hosts write names the hosts file; the site's failures their file.
    const bool hostsFailed =
        run.errors.find(std::string(helper::kSystemHostsFile) + " : ") != std::string::npos;
    const Failure failure = HelperFailure(
        run.status, run.errors, hostsFailed ? hosts : FailedPath(run.errors, SiteFilePath()));
    if (failure.number() != 0) throw failure;
}

}  // namespace ormeau
