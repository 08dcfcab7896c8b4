// What is wrong with each row of the host list, for the list control to show
// where a mistake is made: an address that is neither IPv4 nor IPv6, a name
// that is no host name, a name that an earlier row already gives (compared
// without regard to case, among addresses of the same family: a name may have
// an IPv4 and an IPv6 address); comments and blank lines are no entries.
// Nothing is refused: the list holds what the user typed.
//
// Only the rows being shown are diagnosed. A short list, or a row near the
// top, finds an earlier row giving the same name by reading the rows above it.
// Further down, an index by name answers: built once, the first time such a
// row is shown, then kept up to date by the changes of the list at a cost that
// does not grow with its length. The index numbers the entries in list order
// ("ordinals") and a Fenwick tree over them tells which are still in the list,
// so that an entry taken out of the middle renumbers nothing: an ordinal's row
// is the count of live ordinals before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry.h"
#include "core/host_list.h"

namespace ormeau {

enum class RowLook {
    Plain,        // a valid entry
    Wrong,        // cannot work: left out of everything written (drawn in red, with a mark)
    Doubtful,     // works but is doubtful: written, and marked (drawn in orange, with a mark)
    Comment,      // a comment or a blank line: no entry (drawn in grey)
    SwitchedOff,  // an entry switched off, behind "# " (drawn in grey)
};

struct RowDiagnosis {
    RowLook look = RowLook::Plain;
    // What is wrong (or what the line is), in French, one reason per line;
    // empty for a valid entry.
    std::string reasons;
};

inline constexpr const char* kCommentLineText = "Commentaire : ligne ignorée";
// The last line of the tooltip of each kind of marked row.
inline constexpr const char* kLeftOutText =
    "Ne peut pas marcher : laissée hors de /etc/hosts et des directives";
inline constexpr const char* kDoubtfulText =
    "Douteuse : écrite quand même dans /etc/hosts et les directives";
inline constexpr const char* kBlankLineText = "Ligne vide : ignorée";
// Followed by the 1-based row number.
inline constexpr const char* kDuplicateNameText = "Nom déjà présent à la ligne ";

// The folder under Root that the VirtualHost directives give a site (its
// first name): for a name of two periods "a.b.c", "b/a" ("b" when "a" is
// www-like: under 4 characters, the first a lower-case "w"); of one period
// "a.b", "a"; else the whole name; "localhost" (in any case) Root itself.
struct SiteFolder {
    std::string_view top;  // empty: Root itself
    std::string_view sub;  // empty: `top` alone
};
SiteFolder SiteFolderOf(std::string_view name) noexcept;
// The same as a path below Root: "b/a", "a", or empty for Root itself.
std::string SiteFolderPath(std::string_view name);

// The reasons of an entry whose site's folder (SiteFolderOf of its first
// name) is that of an earlier row's other site, is inside it, or holds it;
// followed by the other site's name, its 1-based row and the folder.
inline constexpr const char* kSameFolderText = "Même dossier que le site ";
inline constexpr const char* kInsideFolderText = "Dossier à l'intérieur de celui du site ";
inline constexpr const char* kHoldsFolderText = "Dossier qui contient celui du site ";

// What is doubtful in an entry that works, on its own line (a name with "_",
// a label of the wrong shape, a name in ".local", several names where one was
// probably meant), in French, one reason per line; empty when nothing.
std::string LineDoubts(const EntryFields& fields);

// What a whole list gives out: how many entries cannot work and are left out,
// how many are switched off, how many are doubtful, and the first line of the
// first and second kinds with its reason. One pass; duplicates are looked up in
// a table of the names written so far.
struct ListOutcome {
    std::size_t leftOut = 0;
    std::string firstLeftOut;
    std::string firstLeftOutReason;
    std::size_t switchedOff = 0;
    std::size_t doubtful = 0;
    std::string firstDoubtful;
    std::string firstDoubtfulReason;
};
ListOutcome OutcomeOf(const HostList& list);
// The lines of a box that say it: "3 entrées ignorées, dont « 127.0.0.300
// www.x.test » : adresse invalide"; empty when nothing was left out nor is
// doubtful.
std::string OutcomeText(const ListOutcome& outcome);

class ListDiagnosis {
public:
    explicit ListDiagnosis(const HostList& list) : list_(list) {}

    // Whether a diagnosis may build the index: a row merely measured (not
    // shown) need not cost a pass over the whole list; nor a single row
    // diagnosed once (an entry the command line adds), whose earlier rows are
    // read rather than indexed.
    enum class IndexUse { BuildWhenNeeded, OnlyWhenBuilt, ReadAbove };

    // The diagnosis of `row`. Far down an unindexed list, with OnlyWhenBuilt,
    // the repetitions of earlier rows are not looked for.
    RowDiagnosis Diagnose(std::size_t row, IndexUse use = IndexUse::BuildWhenNeeded);
    // Builds the index when rows down to `lastRow` are about to be shown and
    // need it; whether it was built now.
    bool PrepareFor(std::size_t lastRow);
    // The diagnosis of `row`, whose line and verdict the list gives (as
    // ForEachVerdictIn does), as Diagnose gives it once PrepareFor (or
    // PrepareForAll) has prepared the rows down to it, changing nothing:
    // several threads may diagnose rows at once while neither the list nor
    // the index changes.
    RowDiagnosis DiagnoseAt(std::size_t row, std::string_view line, RowVerdict verdict) const;
    // Prepares DiagnoseAt for every row of the list at once: first finds, by
    // groups of keys small enough to stay in the processor's cache, the rows
    // none of whose names and folders stands under a key of an earlier row
    // (most rows of most lists), which need neither the index nor the rows
    // above; then builds the index only when another row far down needs it.
    // Kept until the list changes.
    void PrepareForAll();

    // The list has just gained `count` entries from `first` on (at its end);
    // lost the entry of `row`; gained one entry at `row` (from the middle).
    void Appended(std::size_t first, std::size_t count);
    void Removed(std::size_t row);
    void Inserted(std::size_t row);
    // The whole list changed.
    void Reset() {
        alone_ = {};
        DropIndex();
    }

    // Rows above this are diagnosed without the index.
    static constexpr std::size_t kRowsReadAbove = 1024;

    bool Indexed() const noexcept { return indexed_; }

private:
    struct Occurrence {
        std::uint64_t key;  // hash of the family and the lower-cased name
        std::uint32_t ordinal;
        std::uint32_t next;  // the next occurrence of the same bucket, plus 1; 0 ends
    };

    // The diagnosis of `row` with the index as it is (built or not), telling
    // `stale(key, ordinal)` of each occurrence found stale.
    template <typename Stale>
    RowDiagnosis DiagnoseWith(std::size_t row, std::string_view line, RowVerdict verdict,
                              IndexUse use, const Stale& stale) const;

    // The first row before `row` whose entry gives `name` for an address of
    // `family`; `row` itself when there is none.
    template <typename Stale>
    std::size_t FirstRowGiving(unsigned families, std::string_view name, std::size_t row,
                               IndexUse use, const Stale& stale) const;
    std::size_t FirstRowGivingByReading(unsigned families, std::string_view name,
                                        std::size_t row) const;
    template <typename Stale>
    std::size_t FirstRowGivingByIndex(unsigned family, std::string_view name, std::size_t row,
                                      const Stale& stale) const;
    // Marks the occurrences under `key` of `ordinal` stale: another name with
    // the same key, or an entry put back with another text under an old
    // ordinal.
    void MarkGone(std::uint64_t key, std::uint32_t ordinal);

    // The reason, or empty, of the entry at `row` whose first name is
    // `name`, when an earlier row's other site shares its folder.
    std::string SharedFolder(std::string_view name, std::size_t row, IndexUse use) const;
    // The earliest row before `row` among those whose occurrence stands
    // under `key` and that `fits` takes; `row` when none.
    template <typename Fits>
    std::size_t EarliestByIndex(std::uint64_t key, std::size_t row, Fits fits) const;

    void BuildIndex();
    void DropIndex();
    // Adds the names of the entry at `row` under `ordinal`.
    void AddOccurrences(std::size_t row, std::uint32_t ordinal);
    void AddOccurrence(std::uint64_t key, std::uint32_t ordinal);
    void Rehash(std::size_t buckets);

    // Fenwick tree over the live ordinals.
    void AddLive(std::size_t ordinal, int delta);
    std::size_t LiveBefore(std::size_t ordinal) const;  // the row of a live ordinal
    std::size_t OrdinalOfRow(std::size_t row) const;
    void AppendOrdinal();

    const HostList& list_;
    bool indexed_ = false;
    std::vector<std::uint32_t> tree_;  // 1-based Fenwick tree
    std::size_t dead_ = 0;             // ordinals no longer live
    std::vector<std::uint8_t> live_;
    std::vector<std::uint32_t> buckets_;  // first occurrence plus 1; 0 empty
    std::vector<Occurrence> occurrences_;
    // From PrepareForAll: 1 for a row that no earlier row's key can concern.
    std::vector<std::uint8_t> alone_;
};

}  // namespace ormeau
