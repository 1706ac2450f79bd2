#include "support/WindowTestSupport.h"

#include "window/PictureBox.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTest>

namespace {

using Layout = StationWindow;

TEST_F(Layout, ControlsStandWhereTheLayoutPutsThem)
{
    const auto form = start();
    struct Place {
        const char* name;
        QWidget* control;
        QRect geometry; // labels size themselves to their text: only the corner counts
        bool hidden;
    };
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
        if (p.geometry.isEmpty())
            EXPECT_EQ(p.control->pos(), p.geometry.topLeft()) << p.name;
        else
            EXPECT_EQ(p.control->geometry(), p.geometry) << p.name;
        EXPECT_EQ(p.control->isHidden(), p.hidden) << p.name;
    }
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
        EXPECT_EQ(box->maxVisibleItems(), 20);
        EXPECT_EQ(box->palette().color(QPalette::Button), QColor(245, 245, 245));
    }
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(245, 245, 245));
    EXPECT_TRUE(form->autoFillBackground());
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
        EXPECT_EQ(font.families().value(0), "Segoe UI") << name;
        EXPECT_EQ(font.pixelSize(), pixels) << name;
        EXPECT_EQ(font.bold(), bold) << name;
    }
}

TEST_F(Layout, TextsFitAndNoVisibleControlsOverlap)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (QWidget* parent : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Panel1)}) {
        QList<QWidget*> shown;
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child != form->Panel1) {
                shown << child;
                EXPECT_TRUE(parent->rect().contains(child->geometry())) << child->metaObject()->className();
            }
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->metaObject()->className() << " and " << shown[j]->metaObject()->className();
    }
    // Nothing left of the panel reaches into it.
    for (QWidget* left : {static_cast<QWidget*>(form->Label1), static_cast<QWidget*>(form->EListaAutobus)})
        EXPECT_LE(left->geometry().right(), 815);
    const QPushButton* button = form->BEseguiScansione;
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
}

TEST_F(Layout, PanelKeepsToTheRightEdgeWhileEverythingElseStays)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    std::vector<std::pair<QWidget*, QRect>> before;
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != form->Panel1)
            before.emplace_back(child, child->geometry());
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
    EXPECT_EQ(fitPicture({100, 400}, {40, 200}), QSize(40, 160));
    EXPECT_EQ(fitPicture({20, 10}, {100, 100}), QSize(100, 50));
}

TEST_F(Layout, PicturesAreDrawnFromTheTopLeftCorner)
{
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Image2's box is wider than the square it draws: the strip on the right
    // must be the window's background, not picture.
    const QImage shot = form->Image2->grab().toImage();
    const QColor background(245, 245, 245);
    int pictureColumns = 0;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (QColor(shot.pixel(x, y)) != background) {
                ++pictureColumns;
                break;
            }
    const int scale = static_cast<int>(form->Image2->devicePixelRatioF());
    EXPECT_LE(pictureColumns, 337 * scale);
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 1, shot.height() / 2)), background);
}

struct FocusCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool busListLoads;
    const char* firstFocus;
};

class Focus : public StationWindow, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(Focus, FirstActivationAndTabFollowTheVisibleEnabledControls)
{
    if (!GetParam().busListLoads)
        busReply = PeerReply::json(500, "Internal Server Error", "");
    const auto form = start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"; };
    form->EListaAutobus->setObjectName("EListaAutobus");
    form->BEseguiScansione->setObjectName("BEseguiScansione");
    form->EListaLinee->setObjectName("EListaLinee");
    EXPECT_EQ(focused(), GetParam().firstFocus);
    if (GetParam().busListLoads) {
        QStringList visited;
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
