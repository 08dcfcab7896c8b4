/*
 * Builds the main window from one table of controls and joins it to the core operations that work
 * on the application state. The constructor first makes each row's widget inside its container,
 * keeping the ones needed later in members, and then connects the list, the two entry fields and
 * the Ctrl+H shortcut. A click or key runs its operation through RunOperation, which reports
 * failures and then brings the title's unsaved mark up to date. The core answers through the
 * Show... and Entry... methods, which change the widgets or tell the list model which rows moved.
 * Closing asks first, then shuts down once.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSessionManager>
#include <QShortcut>
#include <QStyleFactory>
#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/closing.h"
#include "core/failure_reporting.h"
#include "core/https_check.h"
#include "core/line_rules.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/startup.h"
#include "core/system_hosts.h"
#include "launch/launch.h"
#include "platform/metafile.h"
#include "platform/qt_text.h"
#include "ui/classic_widgets.h"
#include "ui/edit_field.h"
#include "ui/host_list_model.h"
#include "ui/host_list_view.h"
#include "ui/pictures.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau::ui {

namespace {

// A bare file name with no folder, handed on as it is to the platform's file reader when the proxy
// icon is clicked.
const QString kSwapIconFile = QStringLiteral("proxy2.ico");
const QString kTitle = QStringLiteral("Gestion des hôtes pour Apache");

// What a row of the design makes.
enum class Kind {
    Frame,    // FrameBox: caption
    Panel,    // ThreeDPanel: caption
    List,     // HostListView
    Edit,     // QLineEdit
    Label,    // QLabel: text
    Picture,  // PictureBox: picture; colour is its background
    Button,   // ThreeDButton: face picture with the caption as accessible name, or a text
    Check,    // QCheckBox: text
    Switch,   // ThreeDCheck: text
};

// A font of the design; no family: the standard one.
struct Type {
    // While this is null MakeControl leaves the widget's font alone, so FontOf is called only with
    // a family set.
    const char* family = nullptr;
    double points = 0;
    bool bold = false;
};

// The list and its column header both use this font. The header places its second heading with a
// run of blanks, which holds its column only in a fixed-pitch font.
constexpr Type kFixedsys{"Fixedsys", 9, false};

// These four are in twips, 15 to a pixel. TwipsRect makes of them a client area of 689 x 466
// pixels at (56, 31).
constexpr int kClientWidth = 10335;
constexpr int kClientHeight = 6990;
constexpr int kClientLeft = 840;
constexpr int kClientTop = 465;
// The list's place in the design; after start-up it takes a height of its own.
constexpr Twips kListPlace{120, 980, 7095, 2085};
// One pixel taller than the table's height: with the top at 980 twips, 2085 gives 139 pixels and
// 2100 gives 140.
constexpr int kListHeightAfterStartUp = 2100;

QFont FontOf(const Type& type) {
    QFont font(QString::fromLatin1(type.family));
    font.setPointSizeF(type.points);
    font.setWeight(type.bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Compared by text, since the pointers of two equal literals may differ. The hint and the
    // fixed pitch steer Qt to another fixed-pitch face when neither Fixedsys nor its substitutes
    // are installed. The family must not be null here.
    if (std::string_view(type.family) == kFixedsys.family) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    return font;
}

// The new widget belongs to its container, which deletes it. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a Kind is added.
QWidget* Make(Kind kind, QWidget* container) {
    switch (kind) {
        case Kind::Frame:
            return new FrameBox(container);
        case Kind::Panel:
            return new ThreeDPanel(container);
        case Kind::List:
            return new HostListView(container);
        case Kind::Edit: {
            auto* edit = new QLineEdit(container);
            // A QLineEdit stops at 32767 characters by default, and longer text would be cut
            // without a word.
            edit->setMaxLength(std::numeric_limits<int>::max());
            return edit;
        }
        case Kind::Label:
            return new QLabel(container);
        case Kind::Picture:
            return new PictureBox(container);
        case Kind::Button:
            return new ThreeDButton(container);
        case Kind::Check:
            return new QCheckBox(container);
        case Kind::Switch:
            return new ThreeDCheck(container);
    }
    return nullptr;
}

// Build and ControlTable both ask this function, so the focus order and the published table agree
// on which controls take the focus.
bool TakesFocus(Kind kind) {
    return kind == Kind::List || kind == Kind::Edit || kind == Kind::Button ||
           kind == Kind::Check || kind == Kind::Switch;
}

// Sets three roles because widgets draw their text with different ones: labels with WindowText,
// edits and item views with Text, push buttons with ButtonText. Starting from the widget's own
// palette keeps its other colours.
void SetTextColor(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

QPixmap Pixmap(Picture which) {
    return QPixmap::fromImage(PaintPicture(which));
}

}  // namespace

// Divides by 15, rounding to the nearest pixel: 7 twips give 29 / 30 = 0, 8 give 31 / 30 = 1, and
// 100 give 215 / 30 = 7. The division cuts toward zero, so the rounding holds only for values that
// are not negative, as those of the table are.
int TwipsToPixels(int twips) {
    return (twips * 2 + 15) / 30;
}

QRect TwipsRect(const Twips& t) {
    const int x = TwipsToPixels(t.left);
    const int y = TwipsToPixels(t.top);
    // The size is the distance between two rounded edges, not a rounded width, so controls that
    // touch in the design still touch on screen. Commande1 ends at 80 + 3400 = 3480 twips, where
    // Commande2 starts: both edges fall on pixel 232, with no gap or overlap.
    return QRect(x, y, TwipsToPixels(t.left + t.width) - x, TwipsToPixels(t.top + t.height) - y);
}

// Meant to run before the window is made, so that its widgets start with this style, palette and
// icon. The substitutes of a font family count only where the family itself is not installed.
void PrepareApplication(QApplication& app) {
    QFont::insertSubstitutions(QStringLiteral("Fixedsys"),
                               {QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Sans Serif")});
    QFont::insertSubstitutions(
        QStringLiteral("Arial"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Sans Serif")});
    // The style is set before the palette, which starts from the standard palette of the style in
    // force. Where Fusion cannot be made, the current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

    QPalette palette = app.style()->standardPalette();
    // The Disabled group keeps the style's own colours, so greyed controls still look greyed.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, kWindowGrey);
        palette.setColor(group, QPalette::Button, kWindowGrey);
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::ButtonText, Qt::black);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::Light, kHighlight);
        palette.setColor(group, QPalette::Midlight, QColor(223, 223, 223));
        palette.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        palette.setColor(group, QPalette::Dark, kShadow);
        palette.setColor(group, QPalette::Shadow, kDarkShadow);
        palette.setColor(group, QPalette::Highlight, QColor(0, 0, 128));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    app.setPalette(palette);
    app.setWindowIcon(WindowIcon());
}

// What a click runs, under the failure box.
using Operation = void (*)(AppState&, Platform&, MainWindow&);
// What a tick or untick of a check box runs.
using Toggle = void (*)(AppState&, bool);
// Keeps the made control in the window member of its role.
using Keep = void (*)(MainWindow&, QWidget*);

struct MainWindow::Control {
    const char* name;       // the designer's name: the control's objectName
    const char* role;       // what it is for (docs/controls.md)
    const char* container;  // the designer's name of what holds it; "hosts" is the window
    Twips place;            // within the container
    Kind kind;
    const char* tooltip = nullptr;  // what it does, for the pointer resting on it
    const char* caption = nullptr;  // see Kind
    std::optional<Picture> picture = std::nullopt;
    Type type = {};
    QRgb colour = 0;  // the text colour, or a picture's background; 0: the standard one
    // Null where a click does nothing. The initialisers of a row must follow the order of these
    // fields, as C++ asks of designated initialisers.
    Operation run = nullptr;
    // Connect takes the control for a QAbstractButton when this is set, so it belongs only on
    // check boxes and switches.
    Toggle toggle = nullptr;
    // Called from MakeControl while the window is being built. SetUpHostList, Bind and the Show...
    // methods use the kept members without a null check, so a row whose member they use must have
    // its keep.
    Keep keep = nullptr;
};

namespace {

template <auto member>
void KeepIn(MainWindow& window, QWidget* control) {
    using Pointer = std::remove_reference_t<decltype(window.*member)>;
    // The pointer type comes from the member itself, HostListView* for listView_ for instance. The
    // cast gives null when the row's Kind makes another class, and the program then stops at
    // start-up instead of using a wrong pointer later.
    auto* kept = qobject_cast<Pointer>(control);
    if (!kept) qFatal("%s is not of its member's kind", qPrintable(control->objectName()));
    window.*member = kept;
}

// An operation of the core, as the buttons run most of them.
using CoreOperation = void (*)(AppState&, Platform&, View&);

// A control's operation, however many of the state, the platform and the
// view it takes (what it returns is not the window's).
template <auto operation>
void Run(AppState& s, Platform& p, MainWindow& w) {
    // The operation's own parameters choose the branch at compile time: state, platform and view
    // first, then state and platform, and otherwise state and view. A function of any other shape
    // does not compile. Rows that cast to CoreOperation name one exact signature, which takes this
    // first branch.
    if constexpr (std::is_invocable_v<decltype(operation), AppState&, Platform&, View&>) {
        operation(s, p, w);
    } else if constexpr (std::is_invocable_v<decltype(operation), AppState&, Platform&>) {
        operation(s, p);
    } else {
        operation(s, w);
    }
}

// The proxy icon's click: the other icon.
void SwapProxyIcon(AppState&, Platform&, MainWindow& w) {
    w.ShowProxyIcon(FromDisplay(kSwapIconFile));
}

constexpr Type kArialBold{"Arial", 9.75, true};
constexpr Type kSansBold{"MS Sans Serif", 9.75, true};
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kNavy = qRgb(0, 0, 128);
// qRgb sets the alpha to 255, so this is 0xff000000 and not 0. MakeControl therefore paints a
// black background, where a plain 0 would mean the standard colour.
constexpr QRgb kBlack = qRgb(0, 0, 0);

}  // namespace

// The window, control by control. The rows are made in this order, so a row
// comes after its container, and of two controls that overlap the later one
// lies on top (the column header over the list's top edge, the Apache banner
// and the proxy panel over the black strip). The focus moves through the
// controls that take it container by container, in the order of the
// containers' own rows, and within a container in the order of its rows.
const MainWindow::Control MainWindow::kControls[] = {
    {.name = "Cadre3",
     .role = "listSection",
     .container = "hosts",
     .place = {100, 0, 10140, 3555},
     .kind = Kind::Frame},
    {.name = "Cadre1",
     .role = "systemHostsSection",
     .container = "hosts",
     .place = {100, 3570, 10140, 1460},
     .kind = Kind::Frame,
     .caption = "Cadre1",
     .type = kArialBold,
     .keep = KeepIn<&MainWindow::systemHostsFrame_>},
    {.name = "Cadre2",
     .role = "serverSection",
     .container = "hosts",
     .place = {100, 5000, 10140, 1900},
     .kind = Kind::Frame},

    {.name = "Liste1",
     .role = "listView",
     .container = "Cadre3",
     .place = kListPlace,
     .kind = Kind::List,
     .tooltip = "La liste des hôtes, une adresse IP et un nom de site par ligne : un clic sur une "
                "ligne la reprend dans les deux champs pour la modifier",
     .type = kFixedsys,
     .colour = kBlue,
     .keep = KeepIn<&MainWindow::listView_>},
    {.name = "Texte1",
     .role = "addressEdit",
     .container = "Cadre3",
     .place = {120, 3055, 1695, 330},
     .kind = Kind::Edit,
     .tooltip = "L'adresse IP de l'entrée (par exemple 127.0.0.1, ou ::1 en IPv6)",
     .type = kFixedsys,
     .colour = kNavy,
     .keep = KeepIn<&MainWindow::addressEdit_>},
    {.name = "Texte2",
     .role = "nameEdit",
     .container = "Cadre3",
     .place = {1920, 3055, 4100, 330},
     .kind = Kind::Edit,
     .tooltip = "Le nom du site de l'entrée (par exemple www.exemple.test)",
     .type = kFixedsys,
     .colour = kNavy,
     .keep = KeepIn<&MainWindow::nameEdit_>},
    {.name = "Image1",
     .role = "toolboxPicture",
     .container = "Cadre3",
     .place = {500, 115, 765, 630},
     .kind = Kind::Picture,
     .picture = Picture::Toolbox},
    {.name = "Commande3",
     .role = "addButton",
     .container = "Cadre3",
     .place = {6105, 3055, 1111, 330},
     .kind = Kind::Button,
     .tooltip = "Ajoute l'adresse et le nom des deux champs à la liste",
     .caption = "+ Ajouter",
     .picture = Picture::FaceAdd,
     .run = Run<&AddEntry>},
    {.name = "Commande4",
     .role = "saveButton",
     .container = "Cadre3",
     .place = {7420, 1300, 2500, 600},
     .kind = Kind::Button,
     .tooltip = "Enregistre la liste dans son fichier (Fichier= de hosts.ini), l'ancienne liste "
                "gardée dans hosts.bak",
     .caption = "✓ Enregistrer",
     .picture = Picture::FaceSave,
     .run = Run<&SaveListAsking>},
    {.name = "Commande5",
     .role = "quitButton",
     .container = "Cadre3",
     .place = {7420, 2100, 2500, 600},
     .kind = Kind::Button,
     .tooltip = "Ferme ORMEAU ; avec « Chargement automatique », vide d'abord /etc/hosts (mot de "
                "passe administrateur)",
     .caption = "X Quitter",
     .picture = Picture::FaceQuit,
     .run = Run<&Quit>},
    {.name = "Etiquette1",
     .role = "listTitle",
     .container = "Cadre3",
     .place = {1350, 255, 4305, 375},
     .kind = Kind::Label,
     .caption = "Liste des serveurs",
     .type = {"MS Sans Serif", 13.5, true},
     .colour = qRgb(0, 0, 192),
     .keep = KeepIn<&MainWindow::listTitle_>},
    {.name = "Etiquette2",
     .role = "columnHeader",
     .container = "Cadre3",
     .place = {120, 750, 7100, 255},
     .kind = Kind::Label,
     .caption = " Adresse IP             URL du site",
     .type = kFixedsys,
     .keep = KeepIn<&MainWindow::columnHeader_>},

    // The two status pictures lie below the client area; the status picture
    // shows a copy of one of them.
    {.name = "Image3",
     .role = "emptyPicture",
     .container = "hosts",
     .place = {5925, 7830, 2400, 270},
     .kind = Kind::Picture,
     .picture = Picture::StatusEmpty,
     .keep = KeepIn<&MainWindow::emptyPicture_>},
    {.name = "Image2",
     .role = "loadedPicture",
     .container = "hosts",
     .place = {3105, 7755, 2400, 270},
     .kind = Kind::Picture,
     .picture = Picture::StatusLoaded,
     .keep = KeepIn<&MainWindow::loadedPicture_>},

    {.name = "SSPanel1",
     .role = "statusPanel",
     .container = "Cadre1",
     .place = {7095, 405, 2700, 405},
     .kind = Kind::Panel,
     .caption = "SSPanel1"},
    {.name = "Image4",
     .role = "statusPicture",
     .container = "SSPanel1",
     .place = {150, 60, 2400, 270},
     .kind = Kind::Picture,
     .tooltip = "Dit si /etc/hosts contient la liste telle que la fenêtre la montre",
     .picture = Picture::StatusEmpty,
     .keep = KeepIn<&MainWindow::statusPicture_>},
    {.name = "SSPanel2",
     .role = "autoLoadPanel",
     .container = "Cadre1",
     .place = {105, 915, 6570, 405},
     .kind = Kind::Panel},
    {.name = "Check1",
     .role = "autoLoadCheck",
     .container = "SSPanel2",
     .place = {1660, 50, 3500, 300},
     .kind = Kind::Check,
     .tooltip = "Écrit la liste dans /etc/hosts au démarrage d'ORMEAU, et vide /etc/hosts à « X "
                "Quitter » (mot de passe administrateur)",
     .caption = "Chargement automatique",
     .type = kSansBold,
     .colour = kBlue,
     .toggle = UpdateAuto,
     .keep = KeepIn<&MainWindow::autoLoadCheck_>},
    {.name = "Commande1",
     .role = "loadHostsButton",
     .container = "Cadre1",
     .place = {80, 380, 3400, 465},
     .kind = Kind::Button,
     .tooltip = "Écrit la liste dans /etc/hosts (mot de passe administrateur)",
     .caption = "Charger Hosts Windows",
     .picture = Picture::FaceLoadHosts,
     .run = Run<&LoadSystemHostsTelling>},
    {.name = "Commande2",
     .role = "emptyHostsButton",
     .container = "Cadre1",
     .place = {3480, 380, 3200, 465},
     .kind = Kind::Button,
     .tooltip = "Retire la liste de /etc/hosts (mot de passe administrateur)",
     .caption = "Vider Hosts Windows",
     .picture = Picture::FaceEmptyHosts,
     .run = Run<&EmptySystemHosts>},
    {.name = "Commande6",
     .role = "viewHostsButton",
     .container = "Cadre1",
     .place = {7050, 915, 2800, 400},
     .kind = Kind::Button,
     .tooltip = "Ouvre /etc/hosts dans l'éditeur (Editeur= de hosts.ini)",
     .caption = "Voir Hosts Windows...",
     .type = {"Arial", 8.25, true},
     .colour = qRgb(94, 94, 94),
     .run = Run<&ViewSystemHosts>},
    // Over the frame caption's leading blanks.
    {.name = "Image6",
     .role = "windowsFlag",
     .container = "Cadre1",
     .place = {150, 0, 360, 315},
     .kind = Kind::Picture,
     .picture = Picture::WindowsFlag,
     .colour = kBlack},

    {.name = "Picture2",
     .role = "serverStrip",
     .container = "Cadre2",
     .place = {80, 1420, 6820, 435},
     .kind = Kind::Picture,
     .colour = kBlack},
    {.name = "Picture1",
     .role = "apacheBanner",
     .container = "Cadre2",
     .place = {6880, 960, 3195, 900},
     .kind = Kind::Picture,
     .picture = Picture::ApacheBanner},
    {.name = "SSPanel3",
     .role = "proxyPanel",
     .container = "Cadre2",
     .place = {1995, 1035, 3000, 600},
     .kind = Kind::Panel,
     .caption = "SSPanel3"},
    // A click shows the second proxy icon.
    {.name = "Picture3",
     .role = "proxyIcon",
     .container = "SSPanel3",
     .place = {70, 60, 480, 480},
     .kind = Kind::Picture,
     .tooltip = "Un clic montre l'icône proxy2.ico du dossier de travail",
     .run = SwapProxyIcon,
     .keep = KeepIn<&MainWindow::proxyIcon_>},
    {.name = "LProx",
     .role = "proxyCheck",
     .container = "SSPanel3",
     .place = {880, 160, 2000, 285},
     .kind = Kind::Switch,
     .tooltip = "Lance aussi le proxy (Proxy= de hosts.ini) avec « Lancer Apache... »",
     .caption = "Lancer Proxy",
     .type = kSansBold,
     .colour = qRgb(192, 0, 192),
     .toggle = UpdateProxyAuto,
     .keep = KeepIn<&MainWindow::proxyCheck_>},
    {.name = "Commande7",
     .role = "launchServerButton",
     .container = "Cadre2",
     .place = {80, 270, 3400, 600},
     .kind = Kind::Button,
     .tooltip = "Démarre ou recharge Apache (avec Site=Oui, après avoir écrit le site d'ORMEAU de "
                "la liste ; mot de passe administrateur), puis réduit la fenêtre",
     .caption = "Lancer Apache...",
     .picture = Picture::FaceLaunchApache,
     .run = Run<static_cast<CoreOperation>(&LaunchServer)>},
    {.name = "Commande8",
     .role = "viewConfigButton",
     .container = "Cadre2",
     .place = {3480, 270, 3200, 600},
     .kind = Kind::Button,
     .tooltip = "Ouvre la configuration d'Apache (Conf= de hosts.ini) dans l'éditeur (Editeur=)",
     .caption = "Voir config Apache...",
     .picture = Picture::FaceViewConfig,
     .run = Run<&ViewServerConfig>},
    {.name = "Commande10",
     .role = "generateButton",
     .container = "Cadre2",
     .place = {6680, 270, 3400, 600},
     .kind = Kind::Button,
     .tooltip = "Met dans le presse-papiers les directives VirtualHost d'Apache de chaque entrée "
                "de la liste",
     .caption = "Générer directives VirtualHost",
     .picture = Picture::FaceGenerate,
     .run = Run<static_cast<CoreOperation>(&GenerateVirtualHosts)>},
};

// Reads the static table, so it needs no window. The fields that carry behaviour (run, toggle,
// keep) are left out.
std::vector<ControlPlace> ControlTable() {
    std::vector<ControlPlace> places;
    for (const MainWindow::Control& c : MainWindow::kControls) {
        places.push_back({.name = c.name,
                          .role = c.role,
                          .container = c.container,
                          .place = c.place,
                          .picture = c.picture,
                          .tooltip = c.tooltip,
                          .takesFocus = TakesFocus(c.kind)});
    }
    return places;
}

// CustomizeWindowHint turns off the default title bar so that each part is named here. There is no
// maximize button, in keeping with the fixed size that Build sets.
MainWindow::MainWindow(AppState& state, Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      state_(state),
      platform_(platform) {
    // Build comes first, since Bind uses the list view, the model and the two line edits that it
    // makes.
    Build();
    Bind();
#if QT_CONFIG(sessionmanager)
    // The desktop session ending closes the window: the question comes first,
    // where the session lets it be asked, and "Annuler" keeps the session.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // When this returns true the application holds the session's turn to talk to the user, and
        // must give it back with release() below. When it is false no question may be shown, so
        // the handler leaves the session to go on.
        if (!manager.allowsInteraction()) return;
        // Stays false unless MayClose returns true, so a question that ends in a failure cancels
        // the end of the session rather than losing edits.
        bool close = false;
        RunOperation([&] { close = MayClose(state_, platform_, *this); });
        manager.release();
        if (!close) manager.cancel();
    });
#endif
}

// Clicks, list signals, the shortcut and the closing question pass through here. New code that may
// change the list or the fields should do so too, or the title's mark and the unsaved edits go
// stale until the next operation.
template <typename F>
void MainWindow::RunOperation(F&& operation) {
    RunReported(platform_.desktop, std::forward<F>(operation));
    ShowListModified();
}

void MainWindow::ShowListModified() {
    // Stands before the early return below because the edits can change again while the list was
    // already modified.
    ShowUnsavedEdits(state_, platform_);
    const bool modified = ListModified(state_);
    if (modified == isWindowModified()) return;
    // The mark's place is in the title only while it shows, so that the title
    // is the design's own otherwise.
    setWindowTitle(modified ? kTitle + QStringLiteral("[*]") : kTitle);
    // Qt shows its mark where the title holds "[*]", so the placeholder is put in the title before
    // the flag goes up. isWindowModified() also serves as the memory of what was shown last.
    setWindowModified(modified);
}

MainWindow::~MainWindow() = default;

void MainWindow::Build() {
    // Rows name the window by this string in their container field. It must be set before the
    // loop, since the rank table and the holder lookup below both compare with objectName().
    setObjectName(QStringLiteral("hosts"));
    setWindowTitle(kTitle);
    setWindowIcon(WindowIcon());
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, kWindowGrey);
    setPalette(grey);

    // Every control from the design, at its place; those that take the focus
    // with the rank of their container's row (the window's is 0).
    QHash<QString, int> containerRank{{objectName(), 0}};
    QList<QPair<int, QWidget*>> focusOrder;
    for (const Control& c : kControls) {
        const QString container = QString::fromLatin1(c.container);
        // The rank is the number of names known so far: the window has 0, Cadre3 gets 1, Cadre1 2,
        // Cadre2 3, and so on down the table. A control that holds nothing uses up a rank too,
        // which does no harm, as only the order counts.
        containerRank.insert(QString::fromLatin1(c.name), int(containerRank.size()));
        // findChild searches nested children too, so SSPanel1 is found inside Cadre1. It goes by
        // objectName, which MakeControl has already set on the earlier rows.
        QWidget* holder = container == objectName() ? this : findChild<QWidget*>(container);
        Q_ASSERT(holder);
        QWidget* w = MakeControl(c, holder);
        if (TakesFocus(c.kind)) {
            w->setFocusPolicy(Qt::StrongFocus);
            focusOrder.append({containerRank.value(container), w});
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Has to follow the loop, as it works on the list view, the title and the column header that
    // the rows' keep functions stored.
    SetUpHostList();

    // The sort must be stable to keep the row order within a container. Check1 lies in SSPanel2
    // (rank 17) and so comes after Commande10 in Cadre2 (rank 3), although its row stands earlier
    // in the table.
    std::stable_sort(focusOrder.begin(), focusOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each call places one control just after another, so the pairs are chained from first to
    // last; in another order a later call could undo an earlier one.
    for (qsizetype i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(focusOrder[i - 1].second, focusOrder[i].second);
    }
    if (!focusOrder.isEmpty()) focusOrder.front().second->setFocus();

    // The client area, at its place on the screen; the user cannot resize it.
    const QRect client = TwipsRect({kClientLeft, kClientTop, kClientWidth, kClientHeight});
    setFixedSize(client.size());
    setGeometry(client);
}

// The order of steps matters. The name comes first because KeepIn prints it on a mismatch and
// later rows look their container up by it; the keep function runs before the signals are
// connected, so an operation finds the member set.
QWidget* MainWindow::MakeControl(const Control& c, QWidget* holder) {
    QWidget* w = Make(c.kind, holder);
    w->setObjectName(QString::fromLatin1(c.name));
    w->setProperty("role", QString::fromLatin1(c.role));
    // A row without a caption has a null pointer here, which gives an empty string; the frames and
    // panels concerned then show no text.
    const QString caption = QString::fromUtf8(c.caption);
    const QPixmap picture = c.picture ? Pixmap(*c.picture) : QPixmap();
    if (auto* frame = qobject_cast<FrameBox*>(w)) {
        frame->setCaption(caption);
    } else if (auto* panel = qobject_cast<ThreeDPanel*>(w)) {
        panel->setCaption(caption);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(caption);
    } else if (auto* box = qobject_cast<PictureBox*>(w)) {
        box->setPicture(picture);
        // For a picture the colour is its background, which is why the text colour below leaves
        // this kind out. Picture2 has a colour and no picture, so it is a plain black strip.
        if (c.colour != 0) box->setBackground(QColor::fromRgb(c.colour));
    } else if (auto* button = qobject_cast<ThreeDButton*>(w); button && c.picture) {
        button->setFacePicture(picture);
        button->setAccessibleName(caption);
    } else if (auto* any = qobject_cast<QAbstractButton*>(w)) {
        any->setText(caption);
    }
    if (c.tooltip) w->setToolTip(QString::fromUtf8(c.tooltip));
    if (c.type.family) w->setFont(FontOf(c.type));
    if (c.colour != 0 && c.kind != Kind::Picture) SetTextColor(w, QColor::fromRgb(c.colour));
    if (c.keep) c.keep(*this, w);
    Connect(c, w);
    w->setGeometry(TwipsRect(c.place));
    return w;
}

void MainWindow::SetUpHostList() {
    // Later changes reach the model as row numbers only, through EntriesAppended, EntryRemoved,
    // EntryInserted and ListReplaced. Each change to the rows of the state's list must therefore
    // be told by one of them, or the view shows rows that no longer match.
    model_ = new HostListModel(state_.hostList, this);
    listView_->setModel(model_);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Long rows are not shortened with dots; the horizontal scroll bar reaches their end.
    listView_->setTextElideMode(Qt::ElideNone);

    // The title stands on the window grey, over the frame's line.
    listTitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    listTitle_->setAutoFillBackground(true);
    {
        QPalette p = listTitle_->palette();
        p.setColor(QPalette::Window, kWindowGrey);
        listTitle_->setPalette(p);
    }

    columnHeader_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Frame style and line width are set before the indent, because the indent subtracts the frame
    // width they produce. Both controls start at 120 twips, so only the inner margins differ. With
    // a list frame of 2 and a focus margin of 3, the indent is 2 + 3 + 1 - 1 = 5, and the header's
    // own frame of 1 brings its text to 6, where the rows' text starts.
    columnHeader_->setFrameStyle(QFrame::Box | QFrame::Plain);
    columnHeader_->setLineWidth(1);
    // The list's rows start past its frame and the view's text margin; the
    // header starts at the same column.
    columnHeader_->setIndent(listView_->frameWidth() +
                             listView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 -
                             columnHeader_->frameWidth());
}

void MainWindow::Connect(const Control& c, QWidget* w) {
    if (c.run) {
        // The lambda keeps the function pointer and not the row, and takes the state and the
        // platform from the window at the time of the click.
        auto run = [this, operation = c.run] {
            RunOperation([&] { operation(state_, platform_, *this); });
        };
        // Buttons and picture boxes each have a clicked signal of their own class. A run function
        // on a row of another kind would be connected to nothing.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            connect(button, &QAbstractButton::clicked, this, run);
        } else if (auto* box = qobject_cast<PictureBox*>(w)) {
            connect(box, &PictureBox::clicked, this, run);
        }
    }
    if (c.toggle) {
        // clicked comes only from the user, not from setChecked(). ShowAutoFlag and
        // ShowProxyAutoFlag can thus set the boxes without running the toggle again.
        connect(
            qobject_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this,
            [this, toggle = c.toggle](bool set) { RunOperation([&] { toggle(state_, set); }); });
    }
}

void MainWindow::Bind() {
    connect(listView_, &HostListView::EntryChosen, this, [this](int row) {
        RunOperation([&] { TakeEntryForEdit(state_, *this, static_cast<std::size_t>(row)); });
    });
    // Space and the context menu switch a row off or on; Delete removes it.
    const auto switchRow = [this](int row) {
        RunOperation([&] {
            if (SwitchEntry(state_, *this, static_cast<std::size_t>(row))) {
                // The index is made after the switch, since an index taken before it may no longer
                // be valid once the model's rows have changed.
                listView_->setCurrentIndex(model_->index(row));
            }
        });
    };
    connect(listView_, &HostListView::EntrySwitchAsked, this, switchRow);
    connect(listView_, &HostListView::EntryRemoveAsked, this, [this](int row) {
        RunOperation([&] {
            if (RemoveEntryAsking(state_, platform_, *this, static_cast<std::size_t>(row))) {
                const int rows = model_->rowCount();
                // Selects the row that moved up into the gap, or the new last one. With 5 rows,
                // removing row 1 selects row 1 again, while removing row 4 leaves 4 rows and
                // selects min(4, 3) = 3. Once the list is empty nothing is selected. Delete can so
                // be pressed again without the mouse.
                if (rows > 0) listView_->setCurrentIndex(model_->index(std::min(row, rows - 1)));
            }
        });
    });
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listView_, &QWidget::customContextMenuRequested, this,
            [this, switchRow](const QPoint& pos) {
                // For a scroll area the position is relative to the viewport, which is what
                // indexAt expects and why mapToGlobal below is called on the viewport. A click
                // beneath the last row gives an invalid index and no menu.
                const QModelIndex index = listView_->indexAt(pos);
                if (!index.isValid()) return;
                const auto row = static_cast<std::size_t>(index.row());
                // hostList is indexed directly on the next line, which requires a row inside it.
                if (row >= state_.hostList.size()) return;
                const Switch can = SwitchOf(state_.hostList[row]);
                QMenu menu(this);
                menu.setObjectName(QStringLiteral("listMenu"));
                // Three cases: a row that can be switched on offers "Activer", one that can be
                // switched off offers "Désactiver", and one that can do neither shows "Désactiver"
                // greyed out.
                QAction* onOff =
                    menu.addAction(can == Switch::CanSwitchOn ? QStringLiteral("Activer")
                                                              : QStringLiteral("Désactiver"));
                onOff->setEnabled(can != Switch::None);
                QAction* remove = menu.addAction(QStringLiteral("Supprimer..."));
                // Waits until the menu closes. Dismissing it gives null, which equals neither
                // action, so nothing happens.
                QAction* chosen = menu.exec(listView_->viewport()->mapToGlobal(pos));
                if (chosen == onOff) {
                    switchRow(index.row());
                } else if (chosen == remove) {
                    // Sends the same signal as the Delete key, so both ways ask the same question
                    // and move the selection alike.
                    emit listView_->EntryRemoveAsked(index.row());
                }
            });
    // EditTextsChanged calls both of these fields without a null check, so they must exist before
    // an operation that changes the texts can run.
    addressText_ = new EditField(addressEdit_, state_.addressText, platform_.desktop, this);
    nameText_ = new EditField(nameEdit_, state_.nameText, platform_.desktop, this);
    // Ctrl+H: whether the browsers and the system trust the sites' local
    // certificate (HTTPS).
    auto* httpsCheck = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    httpsCheck->setObjectName(QStringLiteral("httpsCheck"));
    connect(httpsCheck, &QShortcut::activated, this,
            [this] { RunOperation([&] { CheckHttpsTrust(state_, platform_); }); });
}

QPixmap MainWindow::LoadPicture(const std::string& path) {
    // A picture file is small: a larger one is refused before it is read.
    constexpr std::size_t kMostPictureBytes = 8 << 20;
    const std::string bytes = platform_.files.ReadAll(path, kMostPictureBytes);
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name to tell the format by, so the bytes decide.
    reader.setDecideFormatFromContent(true);
    // An icon file may hold several sizes: the 32 x 32 one fills the box.
    QImage best;
    // The count is 0 for an unknown format or one that cannot tell it; the loop then still tries
    // one read.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        // The first image is read without a jump, because readers of single-image formats may
        // refuse to jump at all.
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage image = reader.read();
        if (image.isNull()) continue;
        // The first readable image is kept until a 32 x 32 one replaces it and ends the loop. With
        // sizes 16, 48 and 32 the result goes from 16 to 32; with 16 and 48 alone it stays 16.
        // Images that cannot be read are passed over.
        if (best.isNull() || image.size() == QSize(32, 32)) best = image;
        if (image.size() == QSize(32, 32)) break;
    }
    // Tried only when Qt could read no image from the bytes. If this fails too, the exception
    // names the path.
    if (best.isNull()) best = ReadMetafile(data);
    if (best.isNull()) throw MakeFailure(failure::kNoPicture, path);
    return QPixmap::fromImage(best);
}

void MainWindow::ShowSystemHostsPath(const std::string& path) {
    // The blanks leave room for the flag picture, which covers pixels 10 to 34 of the frame's top
    // line. Without them the path would start beneath it.
    systemHostsFrame_->setCaption(QStringLiteral("       ") + ToDisplay(path));
}

void MainWindow::ShowHostsStatus(HostsStatus status) {
    // The two boxes below the client area serve as a store of pictures. Any status other than
    // Loaded shows the empty one.
    statusPicture_->setPicture(status == HostsStatus::Loaded ? loadedPicture_->picture()
                                                             : emptyPicture_->picture());
}

void MainWindow::ShowProxyIcon(const std::string& path) {
    // The file is loaded before the box is touched, so a picture that cannot be read leaves the
    // present icon in place.
    proxyIcon_->setPicture(LoadPicture(path));
}

void MainWindow::ShowProxyAutoFlag(bool set) {
    proxyCheck_->setChecked(set);
}

void MainWindow::ShowAutoFlag(bool set) {
    autoLoadCheck_->setChecked(set);
}

void MainWindow::SetListHeight() {
    QRect r = listView_->geometry();
    // Taken between rounded edges as in TwipsRect: the bottom at 3080 twips is pixel 205 and the
    // top at 980 is pixel 65, so 140. Place and width stay as they are.
    r.setHeight(TwipsToPixels(kListPlace.top + kListHeightAfterStartUp) -
                TwipsToPixels(kListPlace.top));
    listView_->setGeometry(r);
}

void MainWindow::EntriesAppended(std::size_t first, std::size_t count) {
    model_->Appended(first, count);
}

void MainWindow::EntryRemoved(std::size_t index) {
    model_->Removed(index);
}

void MainWindow::EntryInserted(std::size_t index) {
    model_->Inserted(index);
}

void MainWindow::ListReplaced() {
    model_->Reset();
}

void MainWindow::EditTextsChanged() {
    addressText_->Show();
    nameText_->Show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Once the shutdown has begun, a further close event skips the question and the shutdown and
    // is simply accepted.
    if (!shutDown_) {
        // Unsaved changes: the question first; the window may stay.
        bool close = false;
        RunOperation([&] { close = MayClose(state_, platform_, *this); });
        if (!close) {
            event->ignore();
            return;
        }
        // Set before ShutDown runs, so a close event that arrives during it does not start it
        // again. From here on the window closes: what ShutDown reports does not bring back the
        // choice to stay, and the title is not refreshed.
        shutDown_ = true;
        RunReported(platform_.desktop, [this] { ShutDown(state_, platform_); });
    }
    event->accept();
}

}  // namespace ormeau::ui
