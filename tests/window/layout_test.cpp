/*
 * Checks the window from the outside: where its controls stand, which are hidden, their texts,
 * fonts and colours, how its pictures are drawn and how the keyboard focus moves. Tests that need
 * a window build one with start(); those that depend on the screen, resizing, painting or focus
 * also show it and wait for the platform before they measure. windowPosition and fitPicture are
 * also called directly with literal sizes, which checks their arithmetic apart from the screen in
 * use. The drawing test compares a grabbed box with reference images from boxShowing, using
 * distance as the measure.
 */
#include "support/WindowTestSupport.h"

#include "window/PictureBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QTest>

namespace {

using Layout = WidgetWindow;

TEST_F(Layout, ControlsStandWhereTheLayoutPutsThem)
{
    const auto form = start();
    struct Place {
        const char* name;
        QWidget* control;
        QRect geometry; // labels size themselves to their text: only the corner counts
        bool hidden;
    };
    // Positions are relative to the parent widget. Image3 at x = 56 lies inside Panel1, which
    // starts at 816, so it stands at 872 in the window. Moving a control in or out of the panel
    // changes its expected numbers even if it looks unmoved.
    const Place places[] = {
        {"Image2", form->Image2, {440, 484, 354, 337}, false},
        {"Image1", form->Image1, {8, 8, 577, 129}, false},
        {"Label1", form->Label1, {8, 200, 0, 0}, false},
        {"Label2", form->Label2, {8, 360, 0, 0}, false},
        {"BCaricaAutobusLinee", form->BCaricaAutobusLinee, {608, 144, 153, 33}, true},
        {"EListaAutobus", form->EListaAutobus, {8, 251, 729, 53}, false},
        {"BEseguiScansione", form->BEseguiScansione, {8, 506, 361, 87}, false},
        {"EListaLinee", form->EListaLinee, {8, 411, 729, 53}, false},
        {"Memo1", form->Memo1, {0, 696, 1476, 135}, true},
        {"Button1", form->Button1, {632, 211, 75, 25}, true},
        {"Panel1", form->Panel1, {816, 0, 660, 829}, false},
        {"Image3", form->Image3, {56, 227, 201, 138}, false},
        {"Image4", form->Image4, {56, 455, 201, 138}, false},
        {"Label3", form->Label3, {136, 56, 0, 0}, false},
        {"LabelContPositivo", form->LabelContPositivo, {400, 241, 0, 0}, false},
        {"LabelContNegativo", form->LabelContNegativo, {400, 455, 0, 0}, false},
    };
    EXPECT_EQ(form->size(), QSize(1476, 829));
    EXPECT_EQ(form->windowTitle(), "Form1");
    for (const auto& p : places) {
        // A rectangle of zero width or height counts as empty, so the label rows, such as {8, 200,
        // 0, 0}, compare only the corner (8, 200).
        if (p.geometry.isEmpty())
            EXPECT_EQ(p.control->pos(), p.geometry.topLeft()) << p.name;
        else
            EXPECT_EQ(p.control->geometry(), p.geometry) << p.name;
        // isHidden() tells whether the control itself is hidden. isVisible() would not do here,
        // since it is also false for a control whose window has not been shown.
        EXPECT_EQ(p.control->isHidden(), p.hidden) << p.name;
    }
    // The casts give the list one element type. Picture boxes and labels are different classes,
    // and a braced list of mixed pointer types cannot be deduced.
    for (QWidget* inPanel : {static_cast<QWidget*>(form->Image3), static_cast<QWidget*>(form->Image4),
                             static_cast<QWidget*>(form->Label3), static_cast<QWidget*>(form->LabelContPositivo),
                             static_cast<QWidget*>(form->LabelContNegativo)})
        EXPECT_EQ(inPanel->parentWidget(), form->Panel1);
    EXPECT_EQ(form->Label1->text(), "Seleziona Autobus (targa + modello)");
    EXPECT_EQ(form->Label2->text(), "Seleziona la Linea");
    EXPECT_EQ(form->Label3->text(), "Conteggio Card RFID valide");
    EXPECT_EQ(form->BEseguiScansione->text(), "Esegui Scansione RFID");
    EXPECT_EQ(form->BCaricaAutobusLinee->text(), "Carica Autobus e Linee");
    EXPECT_EQ(form->Button1->text(), "Button1");
    EXPECT_EQ(form->Panel1->frameStyle(), QFrame::Panel | QFrame::Raised);
    EXPECT_EQ(form->Panel1->lineWidth(), 1);
    EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (const QComboBox* box : {form->EListaAutobus, form->EListaLinee}) {
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(box->palette().color(QPalette::Button), QColor(245, 245, 245));
    }
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(245, 245, 245));
    EXPECT_TRUE(form->autoFillBackground());
}

// Rows of an open list that the operator sees whole, top to bottom.
int visibleRows(const QComboBox* box)
{
    const QAbstractItemView* view = box->view();
    const QRect viewport = view->viewport()->rect();
    int rows = 0;
    for (int i = 0; i < box->count(); ++i) {
        const QRect row = view->visualRect(box->model()->index(i, 0));
        // Both edges are in viewport coordinates and bottom() is the last pixel inside, so a row
        // that ends exactly at the viewport's edge still counts, while one cut by a single pixel
        // does not. The comparison adds 1 or 0.
        rows += row.top() >= viewport.top() && row.bottom() <= viewport.bottom();
    }
    return rows;
}

TEST_F(Layout, OpenListsShowAtMostTwentyRows)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Below the list, the test screen has some 700 pixels: at the layout's
    // 32-pixel font not even twenty rows would fit there, and the screen, not
    // the list, would set the limit. At 10 pixels all thirty rows fit.
    QFont small = form->EListaAutobus->font();
    small.setPixelSize(10);
    for (QComboBox* box : {form->EListaAutobus, form->EListaLinee}) {
        box->setFont(small);
        box->setEnabled(true);
        // Thirty items exceed the limit and must show 20; five stay below it and must show 5.
        // Running five second also shows that the list shrinks again after a long one.
        for (const int count : {30, 5}) {
            // Drops the entries loaded at start-up and those of the previous round, so that the
            // box holds exactly the count under test.
            box->clear();
            for (int i = 0; i < count; ++i)
                box->addItem(QString("voce %1").arg(i + 1));
            box->showPopup();
            ASSERT_TRUE(box->view()->isVisible());
            EXPECT_EQ(visibleRows(box), std::min(count, 20)) << count << " items";
            // Opened as a list below the control, not as a menu laid over it.
            EXPECT_GE(box->view()->mapToGlobal(QPoint(0, 0)).y(), box->mapToGlobal(QPoint(0, box->height())).y() - 1);
            box->hidePopup();
        }
    }
}

TEST(WindowPosition, CentredWhereItFitsAtTheStartWhereItDoesNot)
{
    const QSize window(1476, 829);
    // On each axis the corner is the start of the available area plus half the spare room, rounded
    // down, or just the start if the window does not fit. For 1920x1040 that is (1920 - 1476) / 2
    // = 222 and (1040 - 829) / 2 = 105. The axes are independent: 1400x1000 is too narrow, so x
    // stays 0, yet y is still centred at 85. Areas need not start at zero: -1600 + 62 = -1538.
    const std::tuple<const char*, QRect, QPoint> cases[] = {
        {"1920x1080 with a task bar below", {0, 0, 1920, 1040}, {222, 105}},
        {"exactly its size", {0, 0, 1476, 829}, {0, 0}},
        {"1280x720 (1920x1080 at 150%)", {0, 0, 1280, 720}, {0, 0}},
        {"1366x768 with a task bar", {0, 0, 1366, 728}, {0, 0}},
        {"too narrow only", {0, 0, 1400, 1000}, {0, 85}},
        {"too low only", {0, 0, 1600, 800}, {62, 0}},
        {"a second screen, panel on top", {1920, 32, 1280, 688}, {1920, 32}},
        {"a second screen it fits on", {-1600, 40, 1600, 1160}, {-1538, 205}},
        {"one pixel too narrow", {0, 0, 1475, 900}, {0, 35}},
    };
    for (const auto& [name, available, corner] : cases) {
        EXPECT_EQ(windowPosition(available, window), corner) << name;
        // The window keeps its size; where it fits it lies wholly inside.
        if (window.width() <= available.width() && window.height() <= available.height()) {
            // contains() accepts a rectangle equal to the area itself, which the "exactly its
            // size" row relies on.
            EXPECT_TRUE(available.contains(QRect(corner, window))) << name;
        }
    }
}

TEST_F(Layout, WindowFirstStandsCentredOnAScreenItFits)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect available = form->screen()->availableGeometry();
    EXPECT_EQ(form->size(), QSize(1476, 829));
    // Frame and all: the title bar is part of what is centred.
    EXPECT_EQ(form->frameGeometry().topLeft(), windowPosition(available, form->frameGeometry().size()));
    // Makes sure that the screen really has room for the framed window. On a smaller one
    // windowPosition would give the area's own corner, and the comparison above would hold without
    // any centring.
    EXPECT_TRUE(available.contains(form->frameGeometry()));
    EXPECT_GT(form->frameGeometry().top(), available.top());
}

TEST_F(Layout, FontsAskForSegoeUiAtTheirPixelHeights)
{
    const auto form = start();
    const std::tuple<const char*, QWidget*, int, bool> fonts[] = {
        {"window", form.get(), 32, false},
        {"Label1", form->Label1, 32, false},
        {"EListaAutobus", form->EListaAutobus, 32, false},
        {"Label3", form->Label3, 32, true},
        {"LabelContPositivo", form->LabelContPositivo, 85, true},
        {"LabelContNegativo", form->LabelContNegativo, 85, true},
    };
    for (const auto& [name, control, pixels, bold] : fonts) {
        const QFont font = control->font();
        // QFont reports the family asked for, not the one the system found, so the check also
        // passes where Segoe UI is not installed. value(0) yields an empty string rather than
        // failing if no family was set.
        EXPECT_EQ(font.families().value(0), "Segoe UI") << name;
        EXPECT_EQ(font.pixelSize(), pixels) << name;
        EXPECT_EQ(font.bold(), bold) << name;
    }
}

TEST_F(Layout, PanelKeepsToTheRightEdgeWhileEverythingElseStays)
{
    const auto form = start();
    // The window has to be visible before it is resized: Qt then delivers the resize event at
    // once, whereas a hidden widget gets it only when it is next shown. That is why the geometries
    // below can be read right after resize().
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    std::vector<std::pair<QWidget*, QRect>> before;
    // Direct children only: the controls inside Panel1 travel with it, and their own coordinates
    // say nothing about the window.
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != form->Panel1)
            before.emplace_back(child, child->geometry());
    // One size is larger and one smaller than the initial 1476x829. The panel keeps its width of
    // 660, so its left edge is expected at 1700 - 660 = 1040 and then at 1200 - 660 = 540.
    for (const QSize size : {QSize(1700, 1000), QSize(1200, 700)}) {
        form->resize(size);
        EXPECT_EQ(form->Panel1->geometry(), QRect(size.width() - 660, 0, 660, size.height()));
        for (const auto& [child, geometry] : before)
            EXPECT_EQ(child->geometry(), geometry) << child->metaObject()->className();
    }
}

TEST_F(Layout, PicturesFitTheirBoxesKeepingProportions)
{
    const auto form = start();
    // The tighter side sets the scale. Image1's box is 577x129: 129 / 686 is less than 577 / 2794,
    // so the height decides and the width becomes 2794 * 129 / 686 = 525.4, drawn as 525. For
    // Image3 the same sum gives 200.55 and 201 is expected, so sizes are rounded, not cut off.
    const std::tuple<const char*, PictureBox*, QSize, QSize> pictures[] = {
        {"Image1", form->Image1, {2794, 686}, {525, 129}},
        {"Image2", form->Image2, {513, 513}, {337, 337}},
        {"Image3", form->Image3, {513, 353}, {201, 138}},
        {"Image4", form->Image4, {513, 353}, {201, 138}},
    };
    for (const auto& [name, picture, artwork, drawn] : pictures) {
        EXPECT_EQ(picture->pictureSize(), artwork) << name;
        EXPECT_EQ(picture->drawnSize(), drawn) << name;
    }
    // A tall picture takes the height first; one smaller than its box grows to fill it.
    EXPECT_EQ(fitPicture({100, 400}, {200, 200}), QSize(50, 200));
    // Here the width is the tighter side: 40 / 100 = 0.4 against 200 / 400 = 0.5, which gives
    // 40x160.
    EXPECT_EQ(fitPicture({100, 400}, {40, 200}), QSize(40, 160));
    EXPECT_EQ(fitPicture({20, 10}, {100, 100}), QSize(100, 50));
}

// How far, on average per colour channel, a drawn box lies from what it
// should show.
double distance(const QImage& a, const QImage& b)
{
    // Both images must have the same size and not be empty, since the loops run over the first
    // one's pixels and the sum is divided by their number. The result runs from 0 for equal images
    // to 255 for black against white.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

// The box as it would look with the artwork, scaled to its drawn size, laid
// on the window's background at the given corner.
QImage boxShowing(const QString& artwork, QSize box, QSize drawn, QPoint corner)
{
    QImage image(box, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before any drawing. With an empty
    // drawn size it is also the whole result: a box with no picture.
    image.fill(QColor(245, 245, 245));
    if (!drawn.isEmpty()) {
        QPainter painter(&image);
        // The drawn size already carries the picture's proportions, rounded to whole pixels.
        // Keeping the ratio a second time could miss that size by a pixel.
        painter.drawImage(corner, QImage(artwork).scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return image;
}

TEST_F(Layout, PicturesAreDrawnFromTheTopLeftCorner)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // At any other ratio the grabbed image would have more or fewer pixels than the box's size,
    // and the pixel by pixel comparison would not line up.
    ASSERT_EQ(form->devicePixelRatioF(), 1.0);
    // The two boxes wider than the picture they draw.
    const std::tuple<const char*, PictureBox*, QString> pictures[] = {
        {"Image1", form->Image1, ":/images/logo.png"},
        {"Image2", form->Image2, ":/images/bus_wireless.png"},
    };
    for (const auto& [name, picture, artwork] : pictures) {
        const QSize box = picture->size();
        const QSize drawn = picture->drawnSize();
        // Without spare width, the corner and the centred position would be the same and the test
        // could not tell them apart. Image1 leaves 577 - 525 = 52 pixels, so its centred reference
        // starts at x = 26.
        ASSERT_LT(drawn.width(), box.width()) << name;
        const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double atCorner = distance(shown, boxShowing(artwork, box, drawn, {0, 0}));
        const double centred =
            distance(shown, boxShowing(artwork, box, drawn, {(box.width() - drawn.width()) / 2, 0}));
        const double nothing = distance(shown, boxShowing(artwork, box, {}, {}));
        // Scaling may differ by a shade here and there, nothing more.
        EXPECT_LT(atCorner, 1.0) << name;
        // The wrong references must be clearly worse, not just a little: if the corner version
        // differs by 0.5, the other two must differ by more than 3. This also catches artwork too
        // faint to tell the references apart.
        EXPECT_GT(centred, 4 * atCorner + 1.0) << name;
        EXPECT_GT(nothing, 4 * atCorner + 1.0) << name;
    }
}

struct FocusCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }
    // Also becomes the last part of the test's name, so it has to be unique among the cases and
    // made of letters and digits, as GoogleTest requires.
    const char* name;
    bool busListLoads;
    const char* firstFocus;
};

class Focus : public StationWindow, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(Focus, FirstActivationAndTabFollowTheVisibleEnabledControls)
{
    // The reply has to be in place before start(), because the window asks for its buses while it
    // starts.
    if (!GetParam().busListLoads)
        busReply = PeerReply::json(500, "Internal Server Error", "");
    const auto form = start();
    form->show();
    // Waits for activation and not just exposure, since the application has no focus widget until
    // one of its windows is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"; };
    // focused() reports object names, so the three controls get theirs before it is first called.
    form->EListaAutobus->setObjectName("EListaAutobus");
    form->BEseguiScansione->setObjectName("BEseguiScansione");
    form->EListaLinee->setObjectName("EListaLinee");
    EXPECT_EQ(focused(), GetParam().firstFocus);
    if (GetParam().busListLoads) {
        QStringList visited;
        // Three presses go once round the ring and back to the bus list. A hidden button that took
        // part in the tab order would show up among the names.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focused();
        }
        EXPECT_EQ(visited, (QStringList{"BEseguiScansione", "EListaLinee", "EListaAutobus"}));
    }
}

const FocusCase kFocus[] = {
    {"BusListLoaded", true, "EListaAutobus"},
    {"BusListFailed", false, "BEseguiScansione"},
};

INSTANTIATE_TEST_SUITE_P(Start, Focus, ::testing::ValuesIn(kFocus),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
