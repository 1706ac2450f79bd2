// The window's controls. Positions and sizes are logical pixels; Qt scales
// them, and the font heights, to each screen's DPI itself. Where the screen
// has less room than that, the whole layout is built smaller (layoutScale).
#include "window/MainWindow.h"

#include "window/AccessibleRole.h"
#include "window/LogBox.h"
#include "window/PictureBox.h"
#include "window/StationApplication.h"

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

// Outside any namespace, as Qt requires: the pictures live in this static
// library, whose resource registration no linker keeps on its own.
static void registerImages() { Q_INIT_RESOURCE(images); }

namespace {

constexpr int kClientWidth = 1476;
constexpr int kClientHeight = 829;
constexpr int kPanelWidth = 660;
// Below half its size the drop-down lists no longer hold their own text
// (16 pixels high there), which is also the smallest text worth reading.
constexpr double kSmallestScale = 0.5;
const QColor kWhiteSmoke(245, 245, 245);

int scaledLength(int length, double scale) { return int(std::lround(length * scale)); }

// Both edges are scaled, not the width and height: two controls that meet
// in the layout still meet, and a gap between them never closes to overlap.
QRect scaledRect(const QRect& layout, double scale)
{
    const QPoint topLeft(scaledLength(layout.x(), scale), scaledLength(layout.y(), scale));
    const QPoint end(scaledLength(layout.x() + layout.width(), scale),
                     scaledLength(layout.y() + layout.height(), scale));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

// What the window leaves of its width, past the panel's left edge.
int panelWidth(double scale)
{
    return scaledLength(kClientWidth, scale) - scaledLength(kClientWidth - kPanelWidth, scale);
}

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

QComboBox* makeDropDown(QWidget* parent)
{
    auto* box = new QComboBox(parent);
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
    // A window to assistive technology, named by its caption.
    setAccessibleRole(this, QAccessible::Window);
    setWindowIcon(QIcon(":/images/icon.png"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWhiteSmoke);
    setPalette(palette);
    setAutoFillBackground(true);

    Image2 = new PictureBox(":/images/bus_wireless.png", "Autobus con il segnale della lettura RFID", this);
    Image1 = new PictureBox(":/images/logo.png", "RFID Scan Autobus, convalida card a bordo", this);
    Label1 = new QLabel("Seleziona Autobus (targa + modello)", this);
    Label2 = new QLabel("Seleziona la Linea", this);
    BCaricaAutobusLinee = new QPushButton("Carica Autobus e Linee", this);
    BCaricaAutobusLinee->setVisible(false);
    EListaAutobus = makeDropDown(this);
    BEseguiScansione = new QPushButton("Esegui Scansione RFID", this);
    EListaLinee = makeDropDown(this);
    Memo1 = new LogBox(this);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->appendLine("Memo1");
    Memo1->setVisible(false);
    Memo1->setAccessibleName("Registro attività");
    Button1 = new QPushButton("Button1", this);
    Button1->setVisible(false);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    // A group of the two counts: Qt reports a QFrame as a frame, which is
    // what assistive technology calls a window.
    setAccessibleRole(Panel1, QAccessible::Grouping);
    Panel1->setAccessibleName("Conteggio card RFID");
    Image3 = new PictureBox(":/images/card_green.png", "Card verde: le card valide", Panel1);
    Image4 = new PictureBox(":/images/card_red.png", "Card rossa: le card non valide", Panel1);
    Label3 = new QLabel("Conteggio Card RFID valide", Panel1);
    LabelContPositivo = new QLabel("0", Panel1);
    LabelContNegativo = new QLabel("0", Panel1);

    // A screen reader names each list by the label above it.
    Label1->setBuddy(EListaAutobus);
    Label2->setBuddy(EListaLinee);

    // UI Automation makes a control's AutomationId of the object names from
    // it up to the window, and gives none where one of them has no name:
    // test tools and an operator's macros find the controls by these.
    const std::pair<QWidget*, const char*> objectNames[] = {
        {this, "Form1"},
        {Image2, "Image2"},
        {Image1, "Image1"},
        {Label1, "Label1"},
        {Label2, "Label2"},
        {BCaricaAutobusLinee, "BCaricaAutobusLinee"},
        {EListaAutobus, "EListaAutobus"},
        {BEseguiScansione, "BEseguiScansione"},
        {EListaLinee, "EListaLinee"},
        {Memo1, "Memo1"},
        {Button1, "Button1"},
        {Panel1, "Panel1"},
        {Image3, "Image3"},
        {Image4, "Image4"},
        {Label3, "Label3"},
        {LabelContPositivo, "LabelContPositivo"},
        {LabelContNegativo, "LabelContNegativo"},
    };
    for (const auto& [control, name] : objectNames)
        control->setObjectName(name);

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
    BEseguiScansione->installEventFilter(this);

    DisponiControlli();
    resize(kClientWidth, kClientHeight);
    // The native window now, not at the first show: the system knows its
    // frame, and so how much of the screen is left for the layout, and its
    // screen, which the layout follows from then on.
    create();
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { AdattaAlloSchermo(); });
    AdattaAlloSchermo();
}

void TForm1::DisponiControlli()
{
    const auto at = [this](int length) { return scaledLength(length, FScala); };
    const auto place = [this](QWidget* control, const QRect& layout) {
        control->setGeometry(scaledRect(layout, FScala));
    };
    // A label sizes itself to its text in its font: only its corner is laid out.
    const auto placeLabel = [&](QLabel* label, QPoint corner, std::optional<QFont> font = std::nullopt) {
        if (font)
            label->setFont(*font);
        label->move(at(corner.x()), at(corner.y()));
        label->adjustSize();
    };

    // Every control without a font of its own takes the window's; the lists,
    // which have a style sheet, took theirs when they were made, and so are
    // given it here.
    const QFont font = stationFont(at(32), false);
    setFont(font);
    EListaAutobus->setFont(font);
    EListaLinee->setFont(font);
    place(Image2, {440, 484, 354, 337});
    place(Image1, {8, 8, 577, 129});
    placeLabel(Label1, {8, 200});
    placeLabel(Label2, {8, 360});
    place(BCaricaAutobusLinee, {608, 144, 153, 33});
    place(EListaAutobus, {8, 251, 729, 53});
    place(BEseguiScansione, {8, 506, 361, 87});
    place(EListaLinee, {8, 411, 729, 53});
    place(Memo1, {0, 696, 1476, 135});
    place(Button1, {632, 211, 75, 25});
    place(Panel1, {kClientWidth - kPanelWidth, 0, kPanelWidth, kClientHeight});
    place(Image3, {56, 227, 201, 138});
    place(Image4, {56, 455, 201, 138});
    placeLabel(Label3, {136, 56}, stationFont(at(32), true));
    placeLabel(LabelContPositivo, {400, 241}, stationFont(at(85), true));
    placeLabel(LabelContNegativo, {400, 455}, stationFont(at(85), true));
}

void TForm1::AdattaAlloSchermo()
{
    QWindow* native = windowHandle();
    const QScreen* screen = native ? native->screen() : nullptr;
    // Placing the window below may give it another screen for a moment;
    // the fit for the screen it was given is what counts.
    if (!screen || FAdattamento)
        return;
    const QScopedValueRollback adattamento(FAdattamento, true);
    disconnect(FAreaSchermo);
    FAreaSchermo = connect(screen, &QScreen::availableGeometryChanged, this, [this] { AdattaAlloSchermo(); });

    const QRect available = screen->availableGeometry();
    const QMargins frame = native->frameMargins();
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const double scale = layoutScale(available.size() - frameSize);
    if (scale == FScala && isVisible())
        return;
    QSize client = size();
    if (scale != FScala) {
        FScala = scale;
        DisponiControlli();
        client = {scaledLength(kClientWidth, FScala), scaledLength(kClientHeight, FScala)};
    }
    // Size and place at once, the frame inside the available area: a window
    // placed first at its old size could reach into another screen. One the
    // operator sees keeps its centre, and so the screen it was moved to.
    QRect placed(QPoint(), client + frameSize);
    if (isVisible())
        placed.moveCenter(frameGeometry().center());
    else
        placed.moveTopLeft(windowPosition(available, placed.size()));
    setGeometry(placed.marginsRemoved(frame));
}

QPoint windowPosition(const QRect& available, const QSize& size)
{
    const auto along = [](int start, int room, int length) {
        return length <= room ? start + (room - length) / 2 : start;
    };
    return {along(available.x(), available.width(), size.width()),
            along(available.y(), available.height(), size.height())};
}

double layoutScale(const QSize& room)
{
    const double fits = std::min(double(room.width()) / kClientWidth, double(room.height()) / kClientHeight);
    return std::clamp(fits, kSmallestScale, 1.0);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Aligned right: full height, fixed width; everything else stays put.
    Panel1->setGeometry(width() - panelWidth(FScala), 0, panelWidth(FScala), height());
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

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Enter presses the focused main button as Space does; Qt leaves Enter
    // to the buttons of dialogs alone.
    if (watched == BEseguiScansione && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && !key->isAutoRepeat() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            BEseguiScansione->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
