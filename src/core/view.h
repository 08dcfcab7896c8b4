// How the core shows its state. The main window implements these; without a
// window each of them does nothing.
#pragma once

#include <cstddef>
#include <string>

namespace ormeau {

enum class HostsStatus { Empty, Loaded };

class View {
public:
    virtual ~View() = default;

    virtual void ShowSystemHostsPath(const std::string& /*path*/) {}
    virtual void ShowHostsStatus(HostsStatus /*status*/) {}
    // The window's version raises a Failure when the file holds no readable
    // picture.
    virtual void ShowProxyIcon(const std::string& /*path*/) {}
    virtual void ShowProxyAutoFlag(bool /*set*/) {}
    virtual void ShowAutoFlag(bool /*set*/) {}
    virtual void SetListHeight() {}

    // The list control and the two edit fields mirror the state: the core says
    // what changed, right after the change.
    virtual void EntriesAppended(std::size_t /*first*/, std::size_t /*count*/) {}
    virtual void EntryRemoved(std::size_t /*index*/) {}
    // One entry put in at `index`; the entries from there on moved down.
    virtual void EntryInserted(std::size_t /*index*/) {}
    // The whole list was replaced (read again from its file).
    virtual void ListReplaced() {}
    virtual void EditTextsChanged() {}
};

}  // namespace ormeau
