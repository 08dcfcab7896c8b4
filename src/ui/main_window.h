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
class QListView;

namespace ormeau::ui {

class FrameBox;
class HostListModel;
class PictureBox;
class ThreeDButton;
class ThreeDCheck;
class ThreeDPanel;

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
    void EditTextsChanged() override;

    // A click on the proxy icon: shows "proxy2.ico"; a failure is reported.
    void SwapProxyIcon();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Bind();
    QPixmap LoadPicture(const std::string& path);

    AppState& state_;
    Platform& platform_;
    HostListModel* model_ = nullptr;
    bool shutDown_ = false;

    FrameBox* cadre1_ = nullptr;
    QListView* liste1_ = nullptr;
    QLineEdit* texte1_ = nullptr;
    QLineEdit* texte2_ = nullptr;
    PictureBox* image2_ = nullptr;
    PictureBox* image3_ = nullptr;
    PictureBox* image4_ = nullptr;
    PictureBox* picture3_ = nullptr;
    QCheckBox* check1_ = nullptr;
    ThreeDCheck* lprox_ = nullptr;
    ThreeDButton* commande_[11] = {};
};

}  // namespace ormeau::ui
