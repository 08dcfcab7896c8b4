// What every edit of the list does once its rows changed. Private to the
// core's list operations (list_edits.cpp, list_file.cpp).
#pragma once

#include <cstddef>

#include "core/app_state.h"
#include "core/view.h"

namespace ormeau {

// Which rows of the list one edit changed, as the view is told it.
struct RowsChanged {
    enum class Kind {
        None,      // no row: the entry taken into the fields is gone for good
        Appended,  // `count` rows from `at`
        Inserted,  // one row at `at`
        Removed,   // the row that stood at `at`
        Switched,  // the row at `at`, changed where it stands
        Replaced,  // every row
    };
    Kind kind = Kind::None;
    std::size_t at = 0;
    std::size_t count = 1;
};

// Tells the view which rows changed, moves the list's revision on (the list
// now differs from what was last read or saved), keeps the place of an entry
// taken into the fields among the rows (after a removed row before it, one up;
// after a replaced list, at the end) and updates the status (UpdateStatus).
void ListChanged(AppState& state, View& view, RowsChanged rows);

}  // namespace ormeau
