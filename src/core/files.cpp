/*
 * Replaces a file through a temporary, which is deleted if the move raises a Failure.
 */
#include "core/files.h"

namespace ormeau {

void ReplaceWhole(FileService& files, const std::string& path, std::string_view content) {
    const std::string temporary = files.WriteTemporaryBeside(path, content);
    try {
        files.MoveOver(temporary, path);
    } catch (const Failure&) {
        try {
            files.DeleteFile(temporary);
        } catch (const Failure&) {
        }
        // Passes on the move's failure, not the deletion's.
        throw;
    }
}

}  // namespace ormeau
