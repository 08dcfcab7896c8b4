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
        if (f.number() != failure::kPermissionDenied) throw;
    }
    RewriteThroughHelper(write);
}

void PrivilegedSystemHostsFile::RewriteThroughHelper(const HostsWrite& write) {
    const std::string subject = Path();
    // The mode line, the length line, then the mode's content.
    const Content& content = write.content;
    const HelperRun run = runner_.Run(
        route_.helper,
        [&](const std::function<int(std::string_view)>& put) {
            std::string header(jobs::JobOf(write.mode).word);
            header += '\n';
            header += std::to_string(content.Size());
            header += '\n';
            int err = put(header);
            if (err == 0) {
                content.Emit([&](std::string_view piece) {
                    err = put(piece);
                    return err == 0;
                });
            }
            return err;
        },
        subject);
    const Failure failure = HelperFailure(run.status, run.errors, subject);
    if (failure.number() != 0) throw failure;
}

namespace {

// The file the helper names in a failed write ("NAME : PATH : errno N"), or
// `otherwise`.
std::string FailedPath(const std::string& errors, const std::string& otherwise) {
    const std::size_t word = errors.rfind(std::string(" : ") + helper::kErrnoWord);
    if (word == std::string::npos) return otherwise;
    const std::size_t start = errors.rfind(" : ", word - 1);
    if (start == std::string::npos) return otherwise;
    return errors.substr(start + 3, word - start - 3);
}

}  // namespace

void PrivilegedSite::Serve(const SiteJob& job) {
    const std::string siteFile =
        std::string(helper::kApacheDirectory) + "/sites-available/ormeau.conf";
    const jobs::Job& site = jobs::SiteJob();
    if (::geteuid() == 0) {
        // Root needs no helper: the same jobs, here.
        if (job.hostsWrite) direct_.Rewrite(*job.hostsWrite);
        jobs::RunNotes notes;
        if (job.https) {
            const jobs::Job& https = jobs::HttpsJob();
            std::string whole;
            job.https->Emit([&](std::string_view piece) {
                whole += piece;
                return true;
            });
            // As the helper does: every input gathered, then every one
            // checked in the run's light, before the first is done.
            const auto parts = tls::SplitHttpsInput(whole);
            std::vector<std::string> inputs;
            for (const auto& pieces : parts) {
                std::string& input = inputs.emplace_back();
                for (std::string_view piece : pieces) input += piece;
                https.gather(input, notes);
            }
            for (const std::string& input : inputs) {
                std::uint64_t lines = 0;
                if (const char* why = jobs::RefusalInRun(https, input, lines, notes)) {
                    jobs::JobEnd end;
                    end.code = helper::kBadInput;
                    end.says = why;
                    const std::string said = jobs::JobEndText(https, end);
                    throw HelperFailure(end.code << 8, said, siteFile);
                }
            }
            for (const auto& pieces : parts) {
                const PiecesContent part(pieces);
                const jobs::JobEnd end =
                    https.run({https.target, part, 0, true, nullptr, false, &notes});
                const std::string said = jobs::JobEndText(https, end);
                const Failure failure = HelperFailure(end.code << 8, said, siteFile);
                if (failure.number() != 0) throw failure;
            }
        }
        const jobs::JobEnd end = site.run({site.target, job.site, 0, true, nullptr, false, &notes});
        const std::string said = jobs::JobEndText(site, end);
        const Failure failure = HelperFailure(end.code << 8, said, FailedPath(said, siteFile));
        if (failure.number() != 0) throw failure;
        return;
    }
    // The hosts write, if any, then the site: each as a mode line, a length
    // line and its content.
    const HelperRun run = runner_.Run(
        route_.helper,
        [&](const std::function<int(std::string_view)>& put) {
            int err = 0;
            const auto request = [&](std::string_view word, const Content& content) {
                std::string header(word);
                header += '\n';
                header += std::to_string(content.Size());
                header += '\n';
                if (err == 0) err = put(header);
                if (err == 0) {
                    content.Emit([&](std::string_view piece) {
                        err = put(piece);
                        return err == 0;
                    });
                }
            };
            if (job.hostsWrite) {
                request(jobs::JobOf(job.hostsWrite->mode).word, job.hostsWrite->content);
            }
            if (job.https) {
                // More sites than one input of the helper takes go as several.
                std::string whole;
                job.https->Emit([&](std::string_view piece) {
                    whole += piece;
                    return true;
                });
                for (const auto& pieces : tls::SplitHttpsInput(whole))
                    request(jobs::HttpsJob().word, PiecesContent(pieces));
            }
            request(site.word, job.site);
            return err;
        },
        siteFile);
    const std::string hosts = direct_.Path();
    // A failed hosts write names the hosts file; the site's failures their file.
    const bool hostsFailed =
        run.errors.find(std::string(helper::kSystemHostsFile) + " : ") != std::string::npos;
    const Failure failure = HelperFailure(run.status, run.errors,
                                          hostsFailed ? hosts : FailedPath(run.errors, siteFile));
    if (failure.number() != 0) throw failure;
}

}  // namespace ormeau
