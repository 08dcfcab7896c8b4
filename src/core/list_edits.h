// The edits of the list in the window: an entry added from the two fields,
// taken back into them, put back, switched off and on, removed.
#pragma once

#include <cstddef>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"

namespace ormeau {

// What the name field shows for an entry taken that has no site name.
inline constexpr const char* kUnknownName = "<Inconnu>";

// Appends the trimmed address, one blank and the trimmed name; empties both.
// Like every change of the list, it updates the status (UpdateStatus). With
// an entry taken into the fields and both fields emptied, it removes that
// entry: nothing is appended.
void AddEntry(AppState& state, View& view);
// Takes the entry at `index` out of the list into the two edit fields. An
// entry taken earlier and still in the fields goes back first
// (PutBackTakenEntry); `index` counts the rows as they were clicked.
void TakeEntryForEdit(AppState& state, View& view, std::size_t index);
// Puts the entry that the fields hold since a take back where it was taken
// from: its own bytes when the fields hold what the take put there, else
// what they hold now, joined as "+ Ajouter" joins it. Nothing goes back when
// both fields hold only blanks (emptying them removes the entry), or when no
// taken entry is held. Returns where the row `row` of the list stands
// afterwards.
std::size_t PutBackTakenEntry(AppState& state, View& view, std::size_t row);
// What every operation on the whole list calls first ("✓ Enregistrer",
// "Charger Hosts Windows", the directives, the automatic load, the question at
// close, the site file): an entry taken into the fields goes back where it was
// (PutBackTakenEntry), the fields are emptied and the status follows. Nothing
// when no entry is taken; whether one went back.
bool ReturnTakenEntry(AppState& state, View& view);

// Switches the entry of `index` off (the same line behind "# ") or on
// (SwitchedLine), at its place; a line that cannot be switched stays.
// Whether it changed.
bool SwitchEntry(AppState& state, View& view, std::size_t index);

// The Delete key on a row: asks whether to remove the entry, then removes it
// (RemoveEntry) when the user agrees; whether it did.
bool RemoveEntryAsking(AppState& state, Platform& platform, View& view, std::size_t index);
inline constexpr const char* kRemoveQuestion = "Supprimer cette entrée de la liste ?\n";
inline constexpr const char* kRemoveAnswer = "Supprimer";
// The answer of every question that leaves things as they are.
inline constexpr const char* kCancelAnswer = "Annuler";

// The entry of `index` leaves the list for good (the Delete key, once the user
// agreed). An entry waiting in the fields keeps its place.
void RemoveEntry(AppState& state, View& view, std::size_t index);

}  // namespace ormeau
