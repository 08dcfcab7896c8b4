#pragma once

#include <string>
#include <string_view>

#include "core/services.h"

namespace ormeau {

// Replaces `path` whole with `content`: written beside it first, then moved
// over it, so that the old or the new content is there at every moment.
void ReplaceWhole(FileService& files, const std::string& path, std::string_view content);

}  // namespace ormeau
