// How wide a text comes out depends on the fonts that the platform measures
// it with: in the Linux suite Qt's offscreen platform, as for the rest of the
// window tests; on Windows the system's own, among the tests that run on
// Qt's Windows platform, since the offscreen platform there measures with a
// fallback face about three times as wide as any real one.

#include "support/WindowTestSupport.h"

#include <QPushButton>
#include <QTest>

namespace {

using Layout = WidgetWindow;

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

} // namespace
