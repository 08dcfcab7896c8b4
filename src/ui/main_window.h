// The window "hosts": every control of the design at its place, bound to the
// operations of the core, and the core's View.
#pragma once

#include <QRect>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"
#include "ui/pictures.h"

class QApplication;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace ormeau::ui {

class EditField;
class FrameBox;
class HostListModel;
class HostListView;
class PictureBox;
class ThreeDCheck;

// 15 twips a pixel, in device-independent pixels.
int TwipsToPixels(int twips);

// A place and size in twips.
struct Twips {
    int left, top, width, height;
};

// A place in twips on the screen, within its container: edges are rounded,
// not sizes, so that controls that touch in the design touch on the screen.
QRect TwipsRect(const Twips& twips);

// Where a control of the window stands: its row of the window's table.
struct ControlPlace {
    const char* name;                // the designer's name: the control's objectName
    const char* role;                // what it is for: the control's "role" property
    const char* container;           // the designer's name of what holds it; "hosts" is the window
    Twips place;                     // within the container
    std::optional<Picture> picture;  // a button's face, or what a picture box shows first
    const char* tooltip;             // what it does, for the pointer resting on it; or none
    bool takesFocus;                 // whether Tab reaches it
};

// Every control of the window, in the order the window makes them (a
// container before what it holds). The focus moves through those that take
// it container by container, in that order.
std::vector<ControlPlace> ControlTable();

// The look the design assumes on any desktop: the Fusion style, the
// window grey, and stand-ins for the three fonts.
void PrepareApplication(QApplication& app);

class MainWindow final : public QWidget, public View {
    Q_OBJECT
public:
    MainWindow(AppState& state, Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // View
    void ShowSystemHostsPath(const std::string& path) override;
    void ShowHostsStatus(HostsStatus status) override;
    void ShowProxyIcon(const std::string& path) override;
    void ShowProxyAutoFlag(bool set) override;
    void ShowAutoFlag(bool set) override;
    void SetListHeight() override;
    void EntriesAppended(std::size_t first, std::size_t count) override;
    void EntryRemoved(std::size_t index) override;
    void EntryInserted(std::size_t index) override;
    void ListReplaced() override;
    void EditTextsChanged() override;

    // The title shows whether the list differs from what was last read or
    // saved ("[*]"); the window calls it after each operation.
    void ShowListModified();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One control of the design; the window's controls are the rows of
    // kControls (main_window.cpp).
    struct Control;
    static const Control kControls[];
    friend std::vector<ControlPlace> ControlTable();

    // Makes the controls of kControls and connects their clicks, then chains
    // the focus through them.
    void Build();
    // One row's control in `holder`: its name, role, caption or picture,
    // tooltip, type, colour and place, its click connected.
    QWidget* MakeControl(const Control& control, QWidget* holder);
    // The host list's model and view, its title and its column header.
    void SetUpHostList();
    void Connect(const Control& control, QWidget* made);
    // The list and the two edit fields, whose events are not clicks.
    void Bind();
    QPixmap LoadPicture(const std::string& path);
    // Runs `operation` under the failure box, then shows the title.
    template <typename F>
    void RunOperation(F&& operation);

    AppState& state_;
    Platform& platform_;
    HostListModel* model_ = nullptr;
    bool shutDown_ = false;

    // The controls the window itself reads or changes, named by what they
    // are for.
    FrameBox* systemHostsFrame_ = nullptr;
    HostListView* listView_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    EditField* addressText_ = nullptr;  // addressEdit_ bound to AddressText
    EditField* nameText_ = nullptr;     // nameEdit_ bound to NameText
    QLabel* listTitle_ = nullptr;
    QLabel* columnHeader_ = nullptr;
    PictureBox* loadedPicture_ = nullptr;
    PictureBox* emptyPicture_ = nullptr;
    PictureBox* statusPicture_ = nullptr;
    PictureBox* proxyIcon_ = nullptr;
    QCheckBox* autoLoadCheck_ = nullptr;
    ThreeDCheck* proxyCheck_ = nullptr;
};

}  // namespace ormeau::ui
