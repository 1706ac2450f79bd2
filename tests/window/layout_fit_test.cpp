// The window on screens with less room than its layout at the screen's scale:
// built smaller as a whole, never squeezed under its right-hand panel.
#include "support/TestScreens.h"
#include "support/WindowTestSupport.h"

#include "window/PictureBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QWindow>

#include <cmath>

namespace {

using LayoutFit = WidgetWindow;

TEST(LayoutScale, WholeWhereItFitsAsMuchAsFitsBothWaysWhereItDoesNot)
{
    const std::tuple<const char*, QSize, double> cases[] = {
        {"exactly its size", {1476, 829}, 1.0},
        {"larger both ways", {2560, 1400}, 1.0},
        {"half as wide, tall enough", {738, 2000}, 0.5},
        {"wide enough, three quarters as tall", {3000, 622}, 622 / 829.0},
        {"a pixel short of its height", {1476, 828}, 828 / 829.0},
        {"1366x768 less frame and task bar", {1350, 689}, 689 / 829.0},
        {"just under half its height", {1476, 414}, 0.5},
        {"too small for the lists' text", {500, 300}, 0.5},
        {"no room at all", {0, 0}, 0.5},
        {"less than none", {-20, -40}, 0.5},
    };
    for (const auto& [name, room, scale] : cases)
        EXPECT_DOUBLE_EQ(layoutScale(room), scale) << name;
}

QScreen* testScreen(const char* name)
{
    for (const TestScreen& test : kTestScreens)
        if (std::string_view(test.name) == name)
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->name() == testScreenName(test))
                    return screen;
    return nullptr;
}

// What the window is to look like on a screen: as laid out, made smaller,
// or at the smallest scale and still larger than the screen.
enum class Fit { Whole, Smaller, Smallest };

struct FitCase {
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.screen; }
    const char* screen; // one of kTestScreens
    Fit fit;
};

class ScreenFit : public WidgetWindow, public ::testing::WithParamInterface<FitCase> {};

// Controls the operator sees, among one parent's children.
QList<QWidget*> shownChildren(QWidget* parent)
{
    QList<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            shown << child;
    return shown;
}

QString nameOf(const QWidget* control)
{
    for (const QObject* o = control; o; o = o->parent())
        if (!o->objectName().isEmpty())
            return o->objectName();
    return control->metaObject()->className();
}

TEST_P(ScreenFit, EveryControlVisibleReadableAndUnobstructed)
{
    QScreen* screen = testScreen(GetParam().screen);
    ASSERT_NE(screen, nullptr) << "the tests' main did not set up this screen";
    const auto form = start();
    const std::pair<QWidget*, const char*> names[] = {
             {form->Image1, "Image1"}, {form->Image2, "Image2"}, {form->Label1, "Label1"},
             {form->Label2, "Label2"}, {form->EListaAutobus, "EListaAutobus"},
             {form->EListaLinee, "EListaLinee"}, {form->BEseguiScansione, "BEseguiScansione"},
             {form->Panel1, "Panel1"}, {form->Image3, "Image3"}, {form->Image4, "Image4"},
             {form->Label3, "Label3"}, {form->LabelContPositivo, "LabelContPositivo"},
             {form->LabelContNegativo, "LabelContNegativo"}};
    for (const auto& [control, name] : names)
        control->setObjectName(name);
    // Four digits on either counter: more valid or refused cards than one
    // press of a station sends.
    Access::mostraConteggi(*form, "8888", "8888");
    // Built on the first screen, then given this one before it shows, as a
    // window built there would be.
    form->windowHandle()->setScreen(screen);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->screen(), screen);

    const QRect area = screen->availableGeometry();
    const QRect frame = form->frameGeometry();
    const double scale = form->width() / 1476.0;
    switch (GetParam().fit) {
    case Fit::Whole:
        EXPECT_EQ(form->size(), QSize(1476, 829));
        EXPECT_EQ(form->EListaAutobus->geometry(), QRect(8, 251, 729, 53));
        EXPECT_EQ(form->Panel1->geometry(), QRect(816, 0, 660, 829));
        EXPECT_TRUE(area.contains(frame)) << area.width() << "x" << area.height();
        break;
    case Fit::Smaller:
        EXPECT_TRUE(area.contains(frame)) << "frame " << frame.width() << "x" << frame.height() << " on "
                                          << area.width() << "x" << area.height();
        // As large as fits: the frame takes the whole width or height.
        EXPECT_TRUE(frame.width() == area.width() || frame.height() == area.height())
            << "frame " << frame.width() << "x" << frame.height() << " on " << area.width() << "x" << area.height();
        EXPECT_LT(scale, 1.0);
        break;
    case Fit::Smallest:
        // Nothing smaller would be readable; the title bar, and so the
        // system menu that moves the window, stays reachable.
        EXPECT_TRUE(area.contains(frame.topLeft()));
        EXPECT_FALSE(area.contains(frame));
        EXPECT_NEAR(scale, 0.5, 0.001);
        break;
    }
    // Proportions kept: one scale for both directions, places and fonts.
    EXPECT_NEAR(form->height(), 829 * scale, 1.0);
    EXPECT_NEAR(form->EListaAutobus->x() + form->EListaAutobus->width(), 737 * scale, 1.0);
    EXPECT_NEAR(form->Panel1->x(), 816 * scale, 1.0);
    EXPECT_NEAR(form->BEseguiScansione->y(), 506 * scale, 1.0);
    EXPECT_NEAR(form->Label1->font().pixelSize(), 32 * scale, 0.5);
    EXPECT_NEAR(form->LabelContPositivo->font().pixelSize(), 85 * scale, 0.5);
    EXPECT_GE(form->Label1->font().pixelSize(), 16);
    for (const QWidget* text : {static_cast<QWidget*>(form->Label2), static_cast<QWidget*>(form->Label3),
                                static_cast<QWidget*>(form->EListaAutobus), static_cast<QWidget*>(form->EListaLinee),
                                static_cast<QWidget*>(form->BEseguiScansione)})
        EXPECT_EQ(text->font().pixelSize(), form->Label1->font().pixelSize()) << nameOf(text).toStdString();
    EXPECT_TRUE(form->Label3->font().bold());

    // Qt's offscreen platform on Windows (under wine) measures text with a
    // fallback face about three times as wide as any real one: the labels'
    // own widths, and so what they overlap, mean nothing there.
    const bool textMeasured = !(QSysInfo::productType() == QLatin1String("windows") &&
                                QGuiApplication::platformName() == "offscreen");
    for (QWidget* parent : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Panel1)}) {
        QList<QWidget*> shown = shownChildren(parent);
        if (!textMeasured)
            shown.removeIf([](QWidget* w) { return qobject_cast<QLabel*>(w) != nullptr; });
        for (QWidget* child : shown)
            EXPECT_TRUE(parent->rect().contains(child->geometry())) << nameOf(child).toStdString();
        // The panel among them: nothing of the left-hand side under it.
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << nameOf(shown[i]).toStdString() << " and " << nameOf(shown[j]).toStdString();
    }
    if (!textMeasured)
        return;
    // Both counters, four digits and all, on the screen (a counter is as
    // wide as its digits, so this too needs text measured).
    for (const QLabel* counter : {form->LabelContPositivo, form->LabelContNegativo}) {
        const QRect onScreen(counter->mapToGlobal(QPoint(0, 0)), counter->size());
        EXPECT_TRUE(area.contains(onScreen) || GetParam().fit == Fit::Smallest) << nameOf(counter).toStdString();
    }
    const QPushButton* button = form->BEseguiScansione;
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8);
    for (const QLabel* label : {form->Label1, form->Label2, form->Label3, form->LabelContPositivo})
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << nameOf(label).toStdString();
    // A list is tall enough for its text and frame, and wide enough for the
    // longest bus the development service lists.
    form->EListaAutobus->addItem("EF456GH - Mercedes-Benz Citaro K");
    for (const QComboBox* box : {form->EListaAutobus, form->EListaLinee})
        EXPECT_LE(box->sizeHint().height(), box->height()) << nameOf(box).toStdString();
    EXPECT_LE(form->EListaAutobus->sizeHint().width(), form->EListaAutobus->width());
}

const FitCase kFits[] = {
    {"1920x1080 at 100%", Fit::Whole},  {"2560x1440 at 150%", Fit::Whole}, {"3840x2160 at 200%", Fit::Whole},
    {"just the window", Fit::Whole},    {"a pixel short", Fit::Smaller},   {"1920x1080 at 150%", Fit::Smaller},
    {"1366x768 at 100%", Fit::Smaller}, {"1600x1000 at 200%", Fit::Smaller}, {"1280x1024 at 125%", Fit::Smaller},
    {"1024x768 at 100%", Fit::Smaller}, {"800x600 at 150%", Fit::Smallest},
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFit, ::testing::ValuesIn(kFits), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.screen))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
});

// Moved back to a screen with room, the window is again exactly as laid out.
TEST_F(LayoutFit, BackOnALargeScreenTheLayoutIsWholeAgain)
{
    const auto form = start();
    std::vector<std::pair<QWidget*, QRect>> laidOut;
    for (QWidget* child : form->findChildren<QWidget*>())
        laidOut.emplace_back(child, child->geometry());
    const QFont font = form->font();
    QScreen* small = testScreen("1366x768 at 100%");
    ASSERT_NE(small, nullptr);
    form->windowHandle()->setScreen(small);
    ASSERT_LT(form->width(), 1476);
    ASSERT_EQ(QGuiApplication::primaryScreen(), testScreen(kTestScreens[0].name));
    form->windowHandle()->setScreen(QGuiApplication::primaryScreen());
    EXPECT_EQ(form->size(), QSize(1476, 829));
    EXPECT_EQ(form->font().pixelSize(), font.pixelSize());
    for (const auto& [child, geometry] : laidOut)
        EXPECT_EQ(child->geometry(), geometry) << child->metaObject()->className();
}

} // namespace
