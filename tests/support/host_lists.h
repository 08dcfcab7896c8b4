// A host list made of the given lines, in their order, for the tests.
#pragma once

#include <string>
#include <vector>

#include "core/host_list.h"

namespace ormeau::testing {

inline HostList ListOf(const std::vector<std::string>& lines) {
    HostList list;
    for (const auto& line : lines) list.push_back(line);
    return list;
}

}  // namespace ormeau::testing
