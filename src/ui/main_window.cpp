#include "ui/main_window.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyleFactory>

#include "core/failure_policy.h"
#include "core/hosts_files.h"
#include "core/startup.h"
#include "launch/launch.h"
#include "platform/metafile.h"
#include "platform/qt_text.h"
#include "ui/controls.h"
#include "ui/fixed_row_list_view.h"
#include "ui/host_list_model.h"
#include "ui/pictures.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau::ui {

namespace {

const QString kSwapIconFile = QStringLiteral("proxy2.ico");

// The design: every control's container, place and size in twips, and its
// place in the keyboard focus order.
struct Placement {
    const char* name;
    const char* container;
    int left, top, width, height, tab;
};

constexpr Placement kPlacements[] = {
    {"Cadre3", "hosts", 100, 0, 10140, 3555, 20},
    {"Liste1", "Cadre3", 120, 980, 7095, 2085, 3},
    {"Texte1", "Cadre3", 120, 3055, 1695, 330, 4},
    {"Texte2", "Cadre3", 1920, 3055, 4100, 330, 5},
    {"Image1", "Cadre3", 500, 115, 765, 630, 0},
    {"Commande3", "Cadre3", 6105, 3055, 1111, 330, 6},
    {"Commande4", "Cadre3", 7420, 1300, 2500, 600, 7},
    {"Commande5", "Cadre3", 7420, 2100, 2500, 600, 8},
    {"Etiquette1", "Cadre3", 1350, 255, 4305, 375, 1},
    {"Etiquette2", "Cadre3", 120, 750, 7100, 255, 2},
    {"Image3", "hosts", 5925, 7830, 2400, 270, 17},
    {"Image2", "hosts", 3105, 7755, 2400, 270, 16},
    {"Cadre1", "hosts", 100, 3570, 10140, 1460, 15},
    {"Image6", "Cadre1", 150, 0, 360, 315, 19},
    {"SSPanel1", "Cadre1", 7095, 405, 2700, 405, 21},
    {"Image4", "SSPanel1", 150, 60, 2400, 270, 22},
    {"SSPanel2", "Cadre1", 105, 915, 6570, 405, 25},
    {"Check1", "SSPanel2", 1660, 50, 3500, 300, 26},
    {"Commande6", "Cadre1", 7050, 915, 2800, 400, 11},
    {"Commande1", "Cadre1", 80, 380, 3400, 465, 9},
    {"Commande2", "Cadre1", 3480, 380, 3200, 465, 10},
    {"Cadre2", "hosts", 100, 5000, 10140, 1900, 18},
    {"SSPanel3", "Cadre2", 1995, 1035, 3000, 600, 27},
    {"Picture3", "SSPanel3", 70, 60, 480, 480, 28},
    {"LProx", "SSPanel3", 880, 160, 2000, 285, 29},
    {"Picture2", "Cadre2", 80, 1420, 6820, 435, 24},
    {"Picture1", "Cadre2", 6880, 960, 3195, 900, 23},
    {"Commande7", "Cadre2", 80, 270, 3400, 600, 12},
    {"Commande10", "Cadre2", 6680, 270, 3400, 600, 14},
    {"Commande8", "Cadre2", 3480, 270, 3200, 600, 13},
};

constexpr int kClientWidth = 10335;
constexpr int kClientHeight = 6990;
constexpr int kClientLeft = 840;
constexpr int kClientTop = 465;
constexpr int kListHeightAfterStartUp = 2100;

QRect TwipsRect(int left, int top, int width, int height) {
    // Edges are rounded, not sizes, so that controls that touch in the design
    // touch on the screen.
    const int x = TwipsToPixels(left);
    const int y = TwipsToPixels(top);
    return QRect(x, y, TwipsToPixels(left + width) - x, TwipsToPixels(top + height) - y);
}

QFont Face(const char* family, double points, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Fixedsys() {
    QFont font = Face("Fixedsys", 9, false);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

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

int TwipsToPixels(int twips) {
    return (twips * 2 + 15) / 30;
}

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
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

    QPalette palette = app.style()->standardPalette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, kFace);
        palette.setColor(group, QPalette::Button, kFace);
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

MainWindow::MainWindow(AppState& state, Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      state_(state),
      platform_(platform) {
    Build();
    Bind();
}

MainWindow::~MainWindow() = default;

void MainWindow::Build() {
    setObjectName(QStringLiteral("hosts"));
    setWindowTitle(QStringLiteral("Gestion des hôtes pour Apache"));
    setWindowIcon(WindowIcon());
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, kFace);
    setPalette(face);

    // Section frames.
    auto* cadre3 = new FrameBox(this);
    cadre1_ = new FrameBox(this);
    auto* cadre2 = new FrameBox(this);
    cadre3->setObjectName(QStringLiteral("Cadre3"));
    cadre1_->setObjectName(QStringLiteral("Cadre1"));
    cadre2->setObjectName(QStringLiteral("Cadre2"));
    cadre1_->setFont(Face("Arial", 9.75, true));
    cadre1_->setCaption(QStringLiteral("Cadre1"));

    // The host list.
    liste1_ = new FixedRowListView(cadre3);
    liste1_->setObjectName(QStringLiteral("Liste1"));
    model_ = new HostListModel(state_.hostList, this);
    liste1_->setModel(model_);
    liste1_->setUniformItemSizes(true);
    liste1_->setSelectionMode(QAbstractItemView::SingleSelection);
    liste1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liste1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    liste1_->setTextElideMode(Qt::ElideNone);
    liste1_->setFont(Fixedsys());
    SetTextColor(liste1_, QColor(0, 0, 255));

    texte1_ = new QLineEdit(cadre3);
    texte2_ = new QLineEdit(cadre3);
    texte1_->setObjectName(QStringLiteral("Texte1"));
    texte2_->setObjectName(QStringLiteral("Texte2"));
    for (QLineEdit* field : {texte1_, texte2_}) {
        field->setFont(Fixedsys());
        field->setMaxLength(std::numeric_limits<int>::max());
        SetTextColor(field, QColor(0, 0, 128));
    }

    auto* image1 = new PictureBox(cadre3);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setPicture(Pixmap(Picture::Toolbox));

    auto makeButton = [this](QWidget* container, int number, Picture face) {
        auto* button = new ThreeDButton(container);
        button->setObjectName(QStringLiteral("Commande%1").arg(number));
        button->setFacePicture(Pixmap(face));
        commande_[number] = button;
        return button;
    };
    makeButton(cadre3, 3, Picture::FaceAdd)->setAccessibleName(QStringLiteral("+ Ajouter"));
    makeButton(cadre3, 4, Picture::FaceSave)->setAccessibleName(QStringLiteral("✓ Enregistrer"));
    makeButton(cadre3, 5, Picture::FaceQuit)->setAccessibleName(QStringLiteral("X Quitter"));

    auto* etiquette1 = new QLabel(QStringLiteral("Liste des serveurs"), cadre3);
    etiquette1->setObjectName(QStringLiteral("Etiquette1"));
    etiquette1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    etiquette1->setFont(Face("MS Sans Serif", 13.5, true));
    etiquette1->setAutoFillBackground(true);
    {
        QPalette p = etiquette1->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 192));
        p.setColor(QPalette::Window, kFace);
        etiquette1->setPalette(p);
    }

    auto* etiquette2 = new QLabel(QStringLiteral(" Adresse IP             URL du site"), cadre3);
    etiquette2->setObjectName(QStringLiteral("Etiquette2"));
    etiquette2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    etiquette2->setFont(Fixedsys());
    etiquette2->setFrameStyle(QFrame::Box | QFrame::Plain);
    etiquette2->setLineWidth(1);
    // The list's rows start past its frame and the view's text margin; the
    // header starts at the same column.
    etiquette2->setIndent(liste1_->frameWidth() +
                          liste1_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 -
                          etiquette2->frameWidth());

    // Status pictures, kept below the client area.
    image3_ = new PictureBox(this);
    image3_->setObjectName(QStringLiteral("Image3"));
    image3_->setPicture(Pixmap(Picture::StatusEmpty));
    image2_ = new PictureBox(this);
    image2_->setObjectName(QStringLiteral("Image2"));
    image2_->setPicture(Pixmap(Picture::StatusLoaded));

    // The system hosts file.
    auto* sspanel1 = new ThreeDPanel(cadre1_);
    sspanel1->setObjectName(QStringLiteral("SSPanel1"));
    sspanel1->setCaption(QStringLiteral("SSPanel1"));
    image4_ = new PictureBox(sspanel1);
    image4_->setObjectName(QStringLiteral("Image4"));
    image4_->setPicture(image3_->picture());

    auto* sspanel2 = new ThreeDPanel(cadre1_);
    sspanel2->setObjectName(QStringLiteral("SSPanel2"));
    check1_ = new QCheckBox(QStringLiteral("Chargement automatique"), sspanel2);
    check1_->setObjectName(QStringLiteral("Check1"));
    check1_->setFont(Face("MS Sans Serif", 9.75, true));
    SetTextColor(check1_, QColor(0, 0, 255));

    auto* commande6 = new ThreeDButton(cadre1_);
    commande6->setObjectName(QStringLiteral("Commande6"));
    commande6->setText(QStringLiteral("Voir Hosts Windows..."));
    commande6->setFont(Face("Arial", 8.25, true));
    commande6->setTextColor(QColor(94, 94, 94));
    commande_[6] = commande6;
    makeButton(cadre1_, 1, Picture::FaceLoadHosts)
        ->setAccessibleName(QStringLiteral("Charger Hosts Windows"));
    makeButton(cadre1_, 2, Picture::FaceEmptyHosts)
        ->setAccessibleName(QStringLiteral("Vider Hosts Windows"));

    // Over the caption's leading blanks.
    auto* image6 = new PictureBox(cadre1_);
    image6->setObjectName(QStringLiteral("Image6"));
    image6->setPicture(Pixmap(Picture::WindowsFlag));
    image6->setBackground(Qt::black);

    // The web server. The black strip lies under the proxy panel, whose icon
    // and switch show whole.
    auto* picture2 = new PictureBox(cadre2);
    picture2->setObjectName(QStringLiteral("Picture2"));
    picture2->setBackground(Qt::black);
    auto* picture1 = new PictureBox(cadre2);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setPicture(Pixmap(Picture::ApacheBanner));
    auto* sspanel3 = new ThreeDPanel(cadre2);
    sspanel3->setObjectName(QStringLiteral("SSPanel3"));
    sspanel3->setCaption(QStringLiteral("SSPanel3"));
    picture3_ = new PictureBox(sspanel3);
    picture3_->setObjectName(QStringLiteral("Picture3"));
    lprox_ = new ThreeDCheck(sspanel3);
    lprox_->setObjectName(QStringLiteral("LProx"));
    lprox_->setText(QStringLiteral("Lancer Proxy"));
    lprox_->setFont(Face("MS Sans Serif", 9.75, true));
    lprox_->setTextColor(QColor(192, 0, 192));
    makeButton(cadre2, 7, Picture::FaceLaunchApache)
        ->setAccessibleName(QStringLiteral("Lancer Apache..."));
    makeButton(cadre2, 10, Picture::FaceGenerate)
        ->setAccessibleName(QStringLiteral("Générer directives VirtualHost"));
    makeButton(cadre2, 8, Picture::FaceViewConfig)
        ->setAccessibleName(QStringLiteral("Voir config Apache..."));

    // Places, sizes and focus order from the design.
    QList<QPair<int, QWidget*>> focusOrder;
    for (const Placement& p : kPlacements) {
        auto* w = findChild<QWidget*>(QString::fromLatin1(p.name));
        Q_ASSERT(w);
        w->setGeometry(TwipsRect(p.left, p.top, p.width, p.height));
        w->setProperty("tabIndex", p.tab);
        const bool focusable =
            qobject_cast<QAbstractButton*>(w) || w == liste1_ || w == texte1_ || w == texte2_;
        if (focusable) {
            w->setFocusPolicy(Qt::StrongFocus);
            focusOrder.append({p.tab, w});
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    std::sort(focusOrder.begin(), focusOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(focusOrder[i - 1].second, focusOrder[i].second);
    }
    if (!focusOrder.isEmpty()) focusOrder.front().second->setFocus();

    // The client area, at its place on the screen; the user cannot resize it.
    const QRect client = TwipsRect(kClientLeft, kClientTop, kClientWidth, kClientHeight);
    setFixedSize(client.size());
    setGeometry(client);
}

void MainWindow::Bind() {
    Desktop& desktop = platform_.desktop;
    auto on = [this, &desktop](int number, auto operation) {
        connect(commande_[number], &QAbstractButton::clicked, this,
                [&desktop, operation] { RunReported(desktop, operation); });
    };
    on(1, [this] { ActivateHosts(state_, platform_.files, *this); });
    on(2, [this] { DeactivateHosts(state_, platform_.files, *this); });
    on(3, [this] { AddEntry(state_, *this); });
    on(4, [this] { SaveList(state_, platform_.files); });
    on(5, [this] { Quit(state_, platform_, *this); });
    on(6, [this] { ViewSystemHosts(state_, platform_); });
    on(7, [this] { LaunchServer(state_, platform_); });
    on(8, [this] { ViewServerConfig(state_, platform_); });
    on(10, [this] { GenerateVirtualHosts(state_, platform_.desktop); });

    connect(liste1_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        RunReported(platform_.desktop, [&] {
            TakeEntryForEdit(state_, *this, static_cast<std::size_t>(index.row()));
        });
    });
    connect(texte1_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.addressText = FromDisplay(text); });
    connect(texte2_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.nameText = FromDisplay(text); });
    connect(check1_, &QCheckBox::clicked, this, [this](bool set) { UpdateAuto(state_, set); });
    connect(lprox_, &QAbstractButton::clicked, this,
            [this](bool set) { UpdateProxyAuto(state_, set); });
    connect(picture3_, &PictureBox::clicked, this, &MainWindow::SwapProxyIcon);
}

QPixmap MainWindow::LoadPicture(const std::string& path) {
    const std::string bytes = platform_.files.ReadAll(path);
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // An icon file may hold several sizes: the 32 x 32 one fills the box.
    QImage best;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage image = reader.read();
        if (image.isNull()) continue;
        if (best.isNull() || image.size() == QSize(32, 32)) best = image;
        if (image.size() == QSize(32, 32)) break;
    }
    if (best.isNull()) best = ReadMetafile(data);
    if (best.isNull()) throw MakeFailure(failure::kNoPicture, path);
    return QPixmap::fromImage(best);
}

void MainWindow::ShowSystemHostsPath(const std::string& path) {
    cadre1_->setCaption(QStringLiteral("       ") + ToDisplay(path));
}

void MainWindow::ShowHostsStatus(HostsStatus status) {
    image4_->setPicture(status == HostsStatus::Loaded ? image2_->picture() : image3_->picture());
}

void MainWindow::ShowProxyIcon(const std::string& path) {
    picture3_->setPicture(LoadPicture(path));
}

void MainWindow::SwapProxyIcon() {
    RunReported(platform_.desktop,
                [this] { picture3_->setPicture(LoadPicture(FromDisplay(kSwapIconFile))); });
}

void MainWindow::ShowProxyAutoFlag(bool set) {
    lprox_->setChecked(set);
}

void MainWindow::ShowAutoFlag(bool set) {
    check1_->setChecked(set);
}

void MainWindow::SetListHeight() {
    QRect r = liste1_->geometry();
    r.setHeight(TwipsToPixels(980 + kListHeightAfterStartUp) - TwipsToPixels(980));
    liste1_->setGeometry(r);
}

void MainWindow::EntriesAppended(std::size_t first, std::size_t count) {
    model_->Appended(first, count);
}

void MainWindow::EntryRemoved(std::size_t index) {
    model_->Removed(index);
}

void MainWindow::EditTextsChanged() {
    texte1_->setText(ToDisplay(state_.addressText));
    texte2_->setText(ToDisplay(state_.nameText));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!shutDown_) {
        shutDown_ = true;
        RunReported(platform_.desktop, [this] { ShutDown(state_, platform_); });
    }
    event->accept();
}

}  // namespace ormeau::ui
