#include "core/list_changed.h"

#include "core/hosts_status.h"

namespace ormeau {

void ListChanged(AppState& state, View& view, RowsChanged rows) {
    using Kind = RowsChanged::Kind;
    switch (rows.kind) {
        case Kind::None:
            break;
        case Kind::Appended:
            view.EntriesAppended(rows.at, rows.count);
            break;
        case Kind::Inserted:
            view.EntryInserted(rows.at);
            break;
        case Kind::Removed:
            view.EntryRemoved(rows.at);
            // The taken entry's place counts the rows without it.
            if (state.taken && state.taken->index > rows.at) --state.taken->index;
            break;
        case Kind::Switched:
            // Out and in at the same place, as a take and its put-back: the
            // indexes that follow the list reuse the entry's place.
            view.EntryRemoved(rows.at);
            view.EntryInserted(rows.at);
            break;
        case Kind::Replaced:
            view.ListReplaced();
            // A taken entry's place meant a row of the list that is gone: it
            // goes back at the end.
            if (state.taken) state.taken->index = state.hostList.size();
            break;
    }
    ++state.listRevision;
    UpdateStatus(state, view);
}

}  // namespace ormeau
