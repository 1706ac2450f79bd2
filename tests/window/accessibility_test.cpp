// The window as assistive technology reads it in the process, through Qt's
// accessible interfaces, the ones that Qt's bridges to AT-SPI and to UI
// Automation read.
#include "support/WindowTestSupport.h"

#include "window/PictureBox.h"

#include <QAccessible>

namespace {

using Accessible = StationWindow;

// Qt creates the interface on the first query and keeps it in its own cache, so callers must not
// delete it. The result is null when Qt has no interface for the object.
QAccessibleInterface* readerOf(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// UI Automation's AutomationId: the object names from the control up to the
// window, joined by dots; none where one of them has no name.
std::string automationId(const QObject* object)
{
    // Walks from the control outwards, putting each parent's name in front of those gathered so
    // far: Image3 gives "Image3", then "Panel1.Image3", then "Form1.Panel1.Image3". The window has
    // no parent, which ends the walk.
    QStringList names;
    for (; object; object = object->parent()) {
        // One unnamed ancestor voids the whole id, even if names below it were already gathered,
        // so a partial path is never returned.
        if (object->objectName().isEmpty())
            return {};
        names.prepend(object->objectName());
    }
    return names.join('.').toStdString();
}

TEST_F(Accessible, EveryControlHasItsRoleItsNameAndAnAutomationIdUpToTheWindow)
{
    const auto form = start();
    // A start-up that stops at the database raises an error box and fetches no lists, so the
    // checks below need a start without one.
    ASSERT_TRUE(boxes.boxes.empty());
    struct Control {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
        const char* id;
    };
    // The names are what a reader announces, not always what the control shows: the two counters
    // display a bare "0", while their names also say what is counted. Both stand at 0 because no
    // scan has been sent.
    const Control controls[] = {
        {form.get(), QAccessible::Window, "Form1", "Form1"},
        {form->Image2, QAccessible::Graphic, "Autobus con il segnale della lettura RFID", "Form1.Image2"},
        {form->Image1, QAccessible::Graphic, "RFID Scan Autobus, convalida card a bordo", "Form1.Image1"},
        {form->Label1, QAccessible::StaticText, "Seleziona Autobus (targa + modello)", "Form1.Label1"},
        {form->Label2, QAccessible::StaticText, "Seleziona la Linea", "Form1.Label2"},
        {form->BCaricaAutobusLinee, QAccessible::Button, "Carica Autobus e Linee", "Form1.BCaricaAutobusLinee"},
        {form->EListaAutobus, QAccessible::ComboBox, "Seleziona Autobus (targa + modello)", "Form1.EListaAutobus"},
        {form->BEseguiScansione, QAccessible::Button, "Esegui Scansione RFID", "Form1.BEseguiScansione"},
        {form->EListaLinee, QAccessible::ComboBox, "Seleziona la Linea", "Form1.EListaLinee"},
        {form->Memo1, QAccessible::EditableText, "Registro attività", "Form1.Memo1"},
        {form->Button1, QAccessible::Button, "Button1", "Form1.Button1"},
        {form->Panel1, QAccessible::Grouping, "Conteggio card RFID", "Form1.Panel1"},
        {form->Image3, QAccessible::Graphic, "Card verde: le card valide", "Form1.Panel1.Image3"},
        {form->Image4, QAccessible::Graphic, "Card rossa: le card non valide", "Form1.Panel1.Image4"},
        {form->Label3, QAccessible::StaticText, "Conteggio Card RFID valide", "Form1.Panel1.Label3"},
        {form->LabelContPositivo, QAccessible::StaticText, "Card valide: 0", "Form1.Panel1.LabelContPositivo"},
        {form->LabelContNegativo, QAccessible::StaticText, "Card non valide: 0", "Form1.Panel1.LabelContNegativo"},
    };
    for (const Control& c : controls) {
        const std::string what = c.widget->objectName().toStdString();
        QAccessibleInterface* reader = readerOf(c.widget);
        // Stops the test here, since the checks that follow dereference the interface.
        ASSERT_NE(reader, nullptr) << what;
        EXPECT_EQ(reader->role(), c.role) << what;
        EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), c.name) << what;
        EXPECT_EQ(automationId(c.widget), c.id) << c.name;
    }
    // Every control of the window is in the table, and the window's tree
    // below the window holds them as its children.
    EXPECT_EQ(form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() +
                  form->Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() + 1,
              std::size(controls));
    // Panel1 counts as one child of the window and its own five are counted apart: 11 + 5, plus
    // the window itself, make the 17 rows of the table.
    EXPECT_EQ(readerOf(form.get())->childCount(), 11);
    EXPECT_EQ(readerOf(form->Panel1)->childCount(), 5);
}

TEST_F(Accessible, ListsAreLabelledByTheLabelsAboveThemAndReadTheirChoiceAsTheirValue)
{
    const auto form = start();
    ASSERT_TRUE(boxes.boxes.empty());
    for (const auto& [list, label] :
         {std::pair{form->EListaAutobus, form->Label1}, {form->EListaLinee, form->Label2}}) {
        const auto relations = readerOf(list)->relations(QAccessible::Label);
        // Must hold before the first relation is read below; a second label would fail here too.
        ASSERT_EQ(relations.size(), 1) << label->text().toStdString();
        EXPECT_EQ(relations[0].first->object(), label);
        // Loading the lists selects nothing, so the value starts out empty.
        EXPECT_EQ(readerOf(list)->text(QAccessible::Value).toStdString(), "");
        // The scripted replies give two entries to each list, so index 1 is the last one: "EF456GH
        // - Mercedes Citaro" for the buses and "Linea 2 - Stazione" for the lines.
        list->setCurrentIndex(1);
        EXPECT_EQ(readerOf(list)->text(QAccessible::Value), list->itemText(1));
    }
}

} // namespace
