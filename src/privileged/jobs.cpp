/*
 * Holds the table of jobs and finds a row by its word or by its kind of write. A caller picks a
 * row, has its refusal check the input, then calls its run function. The hosts jobs defined here
 * pass that input to ReplaceHostsFile, whole or through a BlockEdit, and turn the error number
 * that comes back into a JobEnd. JobEndText then makes the message from that JobEnd and the row.
 */
#include "privileged/jobs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/hosts_block.h"
#include "privileged/apache_site.h"
#include "privileged/apache_ssl.h"
#include "privileged/hosts_edit.h"
#include "privileged/hosts_writer.h"
#include "privileged/name_cache.h"

namespace ormeau::jobs {

namespace {

using namespace ormeau::hostsfile;

JobEnd Ended(int err, std::size_t damagedLine = 0) {
    JobEnd end;
    if (err == kBlockDamaged) {
        end.code = helper::kDamagedBlock;
        end.line = damagedLine;
    } else if (err != 0) {
        end.code = helper::kWriteFailed;
        end.error = err;
    }
    return end;
}

// A write of the system hosts file that went well is told to a running
// nscd, so that every program sees it at once.
JobEnd Told(const JobInput& in, JobEnd end) {
    if (end.code == 0 && in.target == helper::kSystemHostsFile) TellNameCache();
    return end;
}

ReplaceOptions OptionsOf(const JobInput& in) {
    ReplaceOptions options;
    options.refuseSymlink = in.refuseSymlink;
    options.known = in.known;
    options.closeOldApart = in.closeOldApart;
    return options;
}

// --- remplacer: the whole new file ------------------------------------------

const char* AnyInput(std::string_view, std::uint64_t&) {
    return nullptr;
}

JobEnd ReplaceWhole(const JobInput& in) {
    return Told(in, Ended(ReplaceHostsFile(in.target, in.content, OptionsOf(in))));
}

// --- bloc: the list's lines, each followed by CR LF, no other CR or LF --------

const char* ListLinesRefusal(std::string_view content, std::uint64_t& count) {
    // On a refusal the count stops at the lines accepted before the bad one; empty content passes
    // with 0.
    count = 0;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find_first_of("\r\n", at);
        // The order of the tests keeps both indexes inside the content. "a\r\nb\r\n" passes with
        // ends at 1 and 4 and a count of 2; a lone CR, a lone LF or a last line without its end is
        // refused.
        if (end == std::string_view::npos || content[end] != '\r' || end + 1 >= content.size() ||
            content[end + 1] != '\n') {
            return "lignes de la liste mal terminées";
        }
        // A mark line would end the block, or start a second one.
        if (hostsblock::IsMarkLine(content.substr(at, end - at))) {
            return "ligne de la liste identique à une marque du bloc";
        }
        ++count;
        at = end + 2;
    }
    return nullptr;
}

JobEnd SpliceBlock(const JobInput& in) {
    BlockEdit edit(BlockJob::Splice, in.content, in.lines, {});
    // A statement of its own, because the edit knows the damaged line only after the write, and
    // arguments of one call have no fixed order.
    const int err = ReplaceHostsFile(in.target, edit, OptionsOf(in));
    return Told(in, Ended(err, edit.damagedLine()));
}

// --- vider-bloc: the default line, without a line end -------------------------

const char* DefaultLineRefusal(std::string_view content, std::uint64_t&) {
    if (content.find_first_of("\r\n") != std::string_view::npos) {
        return "ligne par défaut sur plusieurs lignes";
    }
    return nullptr;
}

JobEnd RemoveBlock(const JobInput& in) {
    std::string defaut;
    try {
        in.content.Emit([&](std::string_view piece) {
            defaut += piece;
            return true;
        });
    } catch (...) {
        // Whatever was raised while the line was gathered ends as ENOMEM, before the hosts file is
        // touched.
        return Ended(ENOMEM);
    }
    static const TextContent kNoLines("");
    BlockEdit edit(BlockJob::Remove, kNoLines, 0, defaut);
    const int err = ReplaceHostsFile(in.target, edit, OptionsOf(in));
    return Told(in, Ended(err, edit.damagedLine()));
}

using Mode = HostsWrite::Mode;

// Lookups stop at the first match, so a word or a mode must not stand in two rows. An empty mode
// equals no HostsWrite::Mode, so JobOf passes over those rows and they are reached by word.
const Job kJobs[] = {
    {Mode::Replace, helper::kReplaceMode, helper::kSystemHostsFile, AnyInput, ReplaceWhole, nullptr,
     nullptr},
    {Mode::SpliceBlock, helper::kBlockMode, helper::kSystemHostsFile, ListLinesRefusal, SpliceBlock,
     nullptr, nullptr},
    {Mode::RemoveBlock, helper::kRemoveBlockMode, helper::kSystemHostsFile, DefaultLineRefusal,
     RemoveBlock, nullptr, nullptr},
    {std::nullopt, helper::kSiteMode, helper::kApacheDirectory, site::SiteInputRefusal,
     site::RunSiteJob, nullptr, nullptr},
    {std::nullopt, helper::kHttpsMode, helper::kApacheDirectory, ssl::HttpsInputRefusal,
     ssl::ServeHttps, ssl::GatherHttpsInput, ssl::HttpsInputRefusalInRun},
};

}  // namespace

const Job& JobOf(HostsWrite::Mode mode) {
    for (const Job& job : kJobs) {
        if (job.mode == mode) return job;
    }
    std::abort();  // every kind of write has its row
}

const Job& SiteJob() {
    // Dereferenced without a test: the table must keep a row with this word.
    return *JobNamed(helper::kSiteMode);
}

const Job& HttpsJob() {
    return *JobNamed(helper::kHttpsMode);
}

const char* RefusalInRun(const Job& job, std::string_view input, std::uint64_t& lines,
                         const RunNotes& notes) {
    return job.refusalInRun != nullptr ? job.refusalInRun(input, lines, notes)
                                       : job.refusal(input, lines);
}

std::string JobEndText(const Job& job, const JobEnd& end) {
    const std::string name = "ormeau-hosts-helper : ";
    switch (end.code) {
        case helper::kDone:
            return {};
        case helper::kDamagedBlock:
            return name + job.target + " : bloc endommagé, " + helper::kLineWord +
                   std::to_string(end.line) + "\n";
        // A job that failed on another file than its row's target names it in says, which then
        // replaces the target.
        case helper::kWriteFailed:
            return name + (end.says.empty() ? std::string(job.target) : end.says) + " : " +
                   helper::kErrnoWord + std::to_string(end.error) + " (" +
                   std::strerror(end.error) + ")\n";
        default:
            // The line break after the name puts says alone on the last line.
            return name + "\n" + end.says + "\n";
    }
}

// The word must match exactly, with no space or line end left on it. The row lives as long as the
// program.
const Job* JobNamed(std::string_view word) {
    for (const Job& job : kJobs) {
        if (job.word == word) return &job;
    }
    return nullptr;
}

}  // namespace ormeau::jobs
