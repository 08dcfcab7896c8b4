#include "core/list_edits.h"

#include <algorithm>
#include <utility>

#include "core/entry.h"
#include "core/failure.h"
#include "core/line_rules.h"
#include "core/list_changed.h"
#include "core/text.h"

namespace ormeau {

namespace {

using Kind = RowsChanged::Kind;

// The entry that "+ Ajouter" makes from the two fields.
std::string EntryFromFields(const AppState& state) {
    // An entry is one line of the list file and of the system hosts file: a
    // line end in a text would add a line of its own, so each text ends at
    // its first one.
    return JoinEntry(TrimmedView(FirstLine(state.addressText)),
                     TrimmedView(FirstLine(state.nameText)));
}

void ClearFields(AppState& state, View& view) {
    state.addressText.clear();
    state.nameText.clear();
    view.EditTextsChanged();
}

void CheckIndex(const AppState& state, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
}

// Sets the two fields from the entry at `index`.
void SplitIntoFields(AppState& state, View& view, std::size_t index) {
    // A long entry is copied once, into the fields.
    EditFields fields = EditFieldsOf(state.hostList[index]);
    state.addressText = std::move(fields.address);
    state.nameText = fields.hasNames ? std::move(fields.names) : std::string(kUnknownName);
    view.EditTextsChanged();
}

}  // namespace

void AddEntry(AppState& state, View& view) {
    if (state.taken && Trim(state.addressText).empty() && Trim(state.nameText).empty()) {
        // The fields emptied after a take: the entry taken is removed.
        state.taken.reset();
        ClearFields(state, view);
        ListChanged(state, view, {Kind::None});
        return;
    }
    state.hostList.push_back(EntryFromFields(state));
    state.taken.reset();  // it is back in the list, at the end
    ListChanged(state, view, {Kind::Appended, state.hostList.size() - 1, 1});
    ClearFields(state, view);
}

std::size_t PutBackTakenEntry(AppState& state, View& view, std::size_t row) {
    if (!state.taken) return row;
    TakenEntry taken = std::move(*state.taken);
    state.taken.reset();
    if (Trim(state.addressText).empty() && Trim(state.nameText).empty()) return row;
    const bool asTaken = state.addressText == taken.addressText && state.nameText == taken.nameText;
    const std::size_t at = std::min(taken.index, state.hostList.size());
    state.hostList.insert(at, asTaken ? std::string_view(taken.entry) : EntryFromFields(state));
    ListChanged(state, view, {Kind::Inserted, at});
    return row >= at ? row + 1 : row;
}

bool ReturnTakenEntry(AppState& state, View& view) {
    if (!state.taken) return false;
    PutBackTakenEntry(state, view, 0);
    ClearFields(state, view);
    return true;
}

bool SwitchEntry(AppState& state, View& view, std::size_t index) {
    CheckIndex(state, index);
    const std::optional<std::string> switched = SwitchedLine(state.hostList[index]);
    if (!switched) return false;
    state.hostList.erase(index);
    state.hostList.insert(index, *switched);
    ListChanged(state, view, {Kind::Switched, index});
    return true;
}

bool RemoveEntryAsking(AppState& state, Platform& platform, View& view, std::size_t index) {
    if (index >= state.hostList.size()) return false;
    if (platform.desktop.Ask(kRemoveQuestion + std::string(state.hostList[index]),
                             {kRemoveAnswer, kCancelAnswer}, 1) != 0) {
        return false;
    }
    RemoveEntry(state, view, index);
    return true;
}

void RemoveEntry(AppState& state, View& view, std::size_t index) {
    CheckIndex(state, index);
    state.hostList.erase(index);
    ListChanged(state, view, {Kind::Removed, index});
}

void TakeEntryForEdit(AppState& state, View& view, std::size_t index) {
    CheckIndex(state, index);
    index = PutBackTakenEntry(state, view, index);
    TakenEntry taken{index, std::string(state.hostList[index]), {}, {}};
    SplitIntoFields(state, view, index);
    taken.addressText = state.addressText;
    taken.nameText = state.nameText;
    state.taken = std::move(taken);
    state.hostList.erase(index);
    ListChanged(state, view, {Kind::Removed, index});
}

}  // namespace ormeau
