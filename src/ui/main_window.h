// The window "hosts": every control of the design at its place, bound to the
// operations of the core, and the core's View.
#pragma once

#include <QWidget>
#include <string>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"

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

// The look the design assumes on any desktop: the Fusion style, the light
// grey face, and stand-ins for the three type faces.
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

    // Makes the controls of kControls and connects their clicks.
    void Build();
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
