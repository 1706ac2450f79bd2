// The window's controls. Positions and sizes are logical pixels; Qt scales
// them, and the font heights, to each screen's DPI itself.
#include "window/MainWindow.h"

#include "window/LogBox.h"
#include "window/PictureBox.h"
#include "window/StationApplication.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

// Outside any namespace, as Qt requires: the pictures live in this static
// library, whose resource registration no linker keeps on its own.
static void registerImages() { Q_INIT_RESOURCE(images); }

namespace {

constexpr int kClientWidth = 1476;
constexpr int kClientHeight = 829;
constexpr int kPanelWidth = 660;
const QColor kWhiteSmoke(245, 245, 245);

QFont stationFont(int pixelSize, bool bold)
{
    // Segoe UI is what the layout was measured with. Where it is missing,
    // Liberation Sans comes closest to its widths (DejaVu Sans runs some 13%
    // wider and would overflow the main button), so it stands in first.
    QFont font;
    font.setFamilies({"Segoe UI", "Liberation Sans", "DejaVu Sans"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLabel* makeLabel(QWidget* parent, int left, int top, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const QRect& geometry, const char* caption)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setGeometry(geometry);
    return button;
}

QComboBox* makeDropDown(QWidget* parent, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(geometry);
    box->setEditable(false);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(20);
    // Without combobox-popup, Qt's own style opens a pick-only list as a menu
    // that shows every item and ignores the 20 rows above. The open list is
    // WhiteSmoke like the control, which the sheet would otherwise make white.
    box->setStyleSheet("QComboBox { combobox-popup: 0; } QComboBox QAbstractItemView { background-color: #F5F5F5; }");
    QPalette palette = box->palette();
    palette.setColor(QPalette::Button, kWhiteSmoke);
    palette.setColor(QPalette::Base, kWhiteSmoke);
    box->setPalette(palette);
    return box;
}

} // namespace

void TForm1::CreaControlli()
{
    registerImages();

    setWindowTitle("Form1");
    setWindowIcon(QIcon(":/images/icon.png"));
    setFont(stationFont(32, false));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWhiteSmoke);
    setPalette(palette);
    setAutoFillBackground(true);

    Image2 = new PictureBox(":/images/bus_wireless.png", this);
    Image2->setGeometry(440, 484, 354, 337);
    Image1 = new PictureBox(":/images/logo.png", this);
    Image1->setGeometry(8, 8, 577, 129);
    Label1 = makeLabel(this, 8, 200, "Seleziona Autobus (targa + modello)");
    Label2 = makeLabel(this, 8, 360, "Seleziona la Linea");
    BCaricaAutobusLinee = makeButton(this, {608, 144, 153, 33}, "Carica Autobus e Linee");
    BCaricaAutobusLinee->setVisible(false);
    EListaAutobus = makeDropDown(this, {8, 251, 729, 53});
    BEseguiScansione = makeButton(this, {8, 506, 361, 87}, "Esegui Scansione RFID");
    EListaLinee = makeDropDown(this, {8, 411, 729, 53});
    Memo1 = new LogBox(this);
    Memo1->setGeometry(0, 696, 1476, 135);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->appendLine("Memo1");
    Memo1->setVisible(false);
    Button1 = makeButton(this, {632, 211, 75, 25}, "Button1");
    Button1->setVisible(false);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(kClientWidth - kPanelWidth, 0, kPanelWidth, kClientHeight);
    Image3 = new PictureBox(":/images/card_green.png", Panel1);
    Image3->setGeometry(56, 227, 201, 138);
    Image4 = new PictureBox(":/images/card_red.png", Panel1);
    Image4->setGeometry(56, 455, 201, 138);
    Label3 = makeLabel(Panel1, 136, 56, "Conteggio Card RFID valide");
    Label3->setFont(stationFont(32, true));
    Label3->adjustSize();
    LabelContPositivo = makeLabel(Panel1, 400, 241, "0");
    LabelContPositivo->setFont(stationFont(85, true));
    LabelContPositivo->adjustSize();
    LabelContNegativo = makeLabel(Panel1, 400, 455, "0");
    LabelContNegativo->setFont(stationFont(85, true));
    LabelContNegativo->adjustSize();

    // Hidden controls are skipped by Tab, which so moves from the bus list to
    // the button to the line list.
    setTabOrder(BCaricaAutobusLinee, EListaAutobus);
    setTabOrder(EListaAutobus, BEseguiScansione);
    setTabOrder(BEseguiScansione, EListaLinee);
    setTabOrder(EListaLinee, Memo1);
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Panel1);

    // Through runSlot, so that an error reaches the error box without
    // unwinding Qt's own frames on the way.
    connect(BCaricaAutobusLinee, &QPushButton::clicked, this,
            [this] { StationApplication::runSlot([this] { BCaricaAutobusLineeClick(BCaricaAutobusLinee); }); });
    connect(BEseguiScansione, &QPushButton::clicked, this,
            [this] { StationApplication::runSlot([this] { BEseguiScansioneClick(BEseguiScansione); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { StationApplication::runSlot([this] { Button1Click(Button1); }); });

    const QSize clientSize(kClientWidth, kClientHeight);
    resize(clientSize);
    // move() places the frame, title bar included, where setGeometry() would
    // place the client area below it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(windowPosition(screen->availableGeometry(), clientSize));
}

QPoint windowPosition(const QRect& available, const QSize& size)
{
    const auto along = [](int start, int room, int length) {
        return length <= room ? start + (room - length) / 2 : start;
    };
    return {along(available.x(), available.width(), size.width()),
            along(available.y(), available.height(), size.height())};
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Aligned right: full height, fixed width; everything else stays put.
    Panel1->setGeometry(width() - kPanelWidth, 0, kPanelWidth, height());
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FMaiMostrata) {
        FMaiMostrata = false;
        // The first visible, enabled control in tab order takes the focus
        // when the window first becomes active.
        if (EListaAutobus->isEnabled())
            EListaAutobus->setFocus();
        else
            BEseguiScansione->setFocus();
    }
}
