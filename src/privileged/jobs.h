// The jobs that need root, one row each of one table: the word that names the
// job on the helper's first input line, the file or directory the helper
// works on, what the job's input must be, and how the job does its work.
// The helper (helper_main.cpp), the program's direct route (a process that may
// write the files itself) and its privileged route (system_hosts_file.h,
// apache_site.h) all read this table, so a new job is one row and its
// function. Standard C++ and POSIX only, like the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content.h"
#include "core/services.h"
#include "privileged/helper_protocol.h"
#include "privileged/hosts_writer.h"

namespace ormeau::jobs {

// The https inputs of one run: one authority for all, and an authority's
// limits weighed against every site of the run, not those of one input alone.
struct HttpsSites {
    std::string authority, issuer;   // the first input's
    bool otherAuthority = false;     // an input carries another
    std::vector<std::string> names;  // every site's names, of every input
};

// What the jobs of one run tell the later ones.
struct RunNotes {
    // The https job turned HTTPS off: the site job of the same run then
    // writes no HTTPS block and, once Apache accepted its file, removes the
    // sites' certificates and keys (never before: the old file names them).
    bool httpsOff = false;
    // The run's https inputs taken together, gathered before any of them is
    // checked.
    std::optional<HttpsSites> https;
};

// What a job is given: where it works (the helper fixes it from the row; the
// direct route names it), its input, and the count of the list's lines the
// input holds where it holds them.
struct JobInput {
    std::string target;
    const Content& content;
    std::uint64_t lines = 0;
    // A symbolic link at the target is refused instead of followed.
    bool refuseSymlink = false;
    // A write of the system hosts file by the program itself: what it knows
    // of the file (hostsfile::KnownBlock), and the replaced file closed apart.
    hostsfile::KnownBlock* known = nullptr;
    bool closeOldApart = false;
    // The run's notes, shared by its jobs; none for a job run alone.
    RunNotes* notes = nullptr;
};

// How a job ended: one of the helper's exit codes (helper_protocol.h) and what
// goes with it.
struct JobEnd {
    int code = helper::kDone;
    int error = 0;         // kWriteFailed: the errno value
    std::size_t line = 0;  // kDamagedBlock: the damaged line
    std::string says;      // any other code: one line saying why
};

struct Job {
    // The kind of write of the system hosts file it does, if it is one.
    std::optional<HostsWrite::Mode> mode;
    std::string_view word;  // alone on the helper's first input line
    const char* target;     // what the helper works on
    // Why `input` is not what the job takes (the helper then refuses it,
    // kBadInput), or nullptr; counts the list's lines into `lines`.
    const char* (*refusal)(std::string_view input, std::uint64_t& lines);
    JobEnd (*run)(const JobInput& input);
    // A job whose inputs of one run are checked together: what each input
    // tells the run (every input gathered first), then the refusal in its
    // place, with the run's notes. nullptr for the other jobs.
    void (*gather)(std::string_view input, RunNotes& notes);
    const char* (*refusalInRun)(std::string_view input, std::uint64_t& lines,
                                const RunNotes& notes);
};

// Why `input` of `job` is not what it takes in the run of `notes` (its
// refusalInRun where it has one, else its refusal), or nullptr.
const char* RefusalInRun(const Job& job, std::string_view input, std::uint64_t& lines,
                         const RunNotes& notes);

// The row of that kind of write of the system hosts file.
const Job& JobOf(HostsWrite::Mode mode);
// The row named `word`, or nullptr.
const Job* JobNamed(std::string_view word);
// The program's Apache site (apache_site.h).
const Job& SiteJob();
// The sites' HTTPS, before the site job (apache_ssl.h).
const Job& HttpsJob();

// What the helper writes on its standard error for the end of `job`, its
// last line the one the program shows: "errno N" after the path for a failed
// write, "ligne N" for a damaged block, else what the job says. Empty when
// it went well.
std::string JobEndText(const Job& job, const JobEnd& end);

}  // namespace ormeau::jobs
