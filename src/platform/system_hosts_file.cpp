#include "platform/system_hosts_file.h"

#include <string_view>

#include "core/hosts_files.h"
#include "helper/hosts_helper.h"

namespace ormeau {

namespace {

// The helper's mode word for a write.
std::string_view ModeOf(const HostsWrite& write) {
    switch (write.mode) {
        case HostsWrite::Mode::SpliceBlock:
            return helper::kBlockMode;
        case HostsWrite::Mode::RemoveBlock:
            return helper::kRemoveBlockMode;
        case HostsWrite::Mode::Replace:
            break;
    }
    return helper::kReplaceMode;
}

}  // namespace

std::string DirectSystemHostsFile::Path() {
    return SystemHostsPathOf(directory_);
}

std::optional<FileStamp> DirectSystemHostsFile::Stamp() {
    try {
        return files_.Stamp(Path());
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::string DirectSystemHostsFile::Read() {
    return files_.ReadAll(Path());
}

void DirectSystemHostsFile::Rewrite(const HostsWrite& write) {
    files_.ReplaceSystemFile(Path(), write);
}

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
    // The mode line, the length line, then the content: the whole file, the
    // list's lines, or the default line.
    const TextContent defaultLine(write.defaut);
    const Content& content =
        write.mode == HostsWrite::Mode::RemoveBlock ? defaultLine : write.content;
    const HelperRun run = runner_.Run(
        route_.helper,
        [&](const std::function<int(std::string_view)>& put) {
            std::string header(ModeOf(write));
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

}  // namespace ormeau
