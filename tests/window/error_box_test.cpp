#include "support/WindowTestSupport.h"

#include "window/ApplicationTitle.h"
#include "window/StationApplication.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <stdexcept>

namespace {

TEST(ApplicationTitle, FileNameCutAtFirstFullStopThenLowerCaseAfterTheFirstCharacter)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/station/STATION.NEW.EXE", "Station"},
        {"/usr/local/bin/station", "station"},
        {"/x/sTATION", "station"},
        {"/dir.with.dots/PROG", "Prog"},
        {"/x/Station.", "Station"},
        {"/x/.station", ""},
        {"/x/ÀÉÎ.exe", "Àéî"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(applicationTitleOf(path), title) << path;
}

TEST(ErrorBoxText, FullStopOnlyAfterACharacterAboveTheFullStop)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Connessione rifiutata", "Connessione rifiutata."},
        {"Già finito.", "Già finito."},
        {"Errore: ", "Errore: "},
        {"due righe\n", "due righe\n"},
        {"(tra parentesi)", "(tra parentesi)"},
        {"Attenzione!", "Attenzione!"},
        {"elenco,", "elenco,"},
        {"trattino-", "trattino-"},
        {"codice 3", "codice 3."},
        {"dopo i due punti:", "dopo i due punti:."},
        {"città", "città."},
        {"percorso/", "percorso/."}, // '/' comes right after '.'
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(withFullStop(message), shown) << '"' << message << '"';
}

TEST(ErrorBoxText, WhateverLeavesAHandlerIsShownWithTheTitle)
{
    RecordedBoxes boxes;
    EXPECT_FALSE(StationApplication::runHandler([] { throw std::runtime_error("Errore: "); }));
    EXPECT_FALSE(StationApplication::runHandler([] { throw std::invalid_argument("valore errato"); }));
    EXPECT_FALSE(StationApplication::runHandler([] { throw 42; }));
    EXPECT_TRUE(StationApplication::runHandler([] {}));
    EXPECT_EQ(boxes.texts(BoxKind::Error), (Lines{"Errore: ", "valore errato.", "Errore sconosciuto."}));
    for (const auto& box : boxes.boxes)
        EXPECT_EQ(box.title, "window_tests");
}

// What the program's own message box showed, read while its event loop runs
// and then closed with its OK button.
struct ShownBox {
    bool shown = false;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QString visibleText; // as assistive technology reads the label: what it renders
    bool linksReachable = true;
    std::optional<Qt::CursorShape> cursor; // the application's override cursor, if any
    // The box as assistive technology reads it as it comes up.
    QAccessible::Role role = QAccessible::NoRole;
    QString accessibleName;
    QString accessibleDescription;
    QString iconName; // nothing where no icon shows
};

ShownBox showForReal(const std::function<void()>& show)
{
    struct RealBoxes {
        BoxPresenter previous = setBoxPresenter({});
        ~RealBoxes() { setBoxPresenter(std::move(previous)); }
    } real;
    ShownBox seen;
    // Queued, so it runs inside the box's own event loop.
    QMetaObject::invokeMethod(
        qApp,
        [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.shown = true;
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
            seen.role = reader->role();
            seen.accessibleName = reader->text(QAccessible::Name);
            seen.accessibleDescription = reader->text(QAccessible::Description);
            if (const auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label"); icon && icon->isVisible())
                seen.iconName =
                    QAccessible::queryAccessibleInterface(const_cast<QLabel*>(icon))->text(QAccessible::Name);
            if (const QCursor* cursor = QApplication::overrideCursor())
                seen.cursor = cursor->shape();
            if (const auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                seen.format = label->textFormat();
                seen.visibleText =
                    QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label))->text(QAccessible::Name);
                seen.linksReachable =
                    label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            }
            box->button(QMessageBox::Ok)->click();
        },
        Qt::QueuedConnection);
    show();
    // A box that never came up leaves the call queued; it must not act later.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    return seen;
}

TEST(RealBox, ShowsMarkupAndLinksAsTheLiteralText)
{
    const std::string message = R"(<b>grassetto</b> <a href="file:///etc/passwd">apri</a> &amp; <i>C:\dati</i>)";
    const std::tuple<const char*, std::function<void()>, QMessageBox::Icon, std::string> kinds[] = {
        {"error", [&] { showErrorBox(message); }, QMessageBox::Critical, message + "."},
        {"refusal", [&] { showRefusal(message); }, QMessageBox::NoIcon, message},
    };
    for (const auto& [kind, show, icon, text] : kinds) {
        const ShownBox box = showForReal(show);
        ASSERT_TRUE(box.shown) << kind;
        EXPECT_EQ(box.title, "window_tests") << kind;
        EXPECT_EQ(box.icon, icon) << kind;
        EXPECT_EQ(box.format, Qt::PlainText) << kind;
        EXPECT_EQ(box.visibleText.toStdString(), text) << kind;
        EXPECT_FALSE(box.linksReachable) << kind;
    }
}

// Announced whole: a screen reader says a box's name and description as it
// comes up, and the stop icon says what kind of box it is.
TEST(RealBox, IsReadByAssistiveTechnologyAsTitleAndTheWholeMessage)
{
    const std::string message = "Errore: connessione rifiutata dal servizio";
    const std::tuple<const char*, std::function<void()>, std::string, const char*> kinds[] = {
        {"error", [&] { showErrorBox(message); }, message + ".", "Errore"},
        {"refusal", [] { showRefusal("Nessuna linea selezionata"); }, "Nessuna linea selezionata", ""},
    };
    for (const auto& [kind, show, text, iconName] : kinds) {
        const ShownBox box = showForReal(show);
        ASSERT_TRUE(box.shown) << kind;
        EXPECT_EQ(box.role, QAccessible::AlertMessage) << kind;
        EXPECT_EQ(box.accessibleName, "window_tests") << kind;
        EXPECT_EQ(box.accessibleDescription.toStdString(), text) << kind;
        EXPECT_EQ(box.iconName, iconName) << kind;
    }
}

// A refusal inside a press waits for the operator's OK: the press's busy
// cursor gives way to the ordinary one while the box is up, and comes back.
TEST(RealBox, ShowsTheOrdinaryCursorOverThePressBusyOne)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ShownBox box = showForReal([] { showRefusal("Nessuna linea selezionata"); });
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.cursor, Qt::ArrowCursor);

    // Outside a press there is no cursor to give way to.
    EXPECT_EQ(showForReal([] { showErrorBox("errore"); }).cursor, std::nullopt);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

using ErrorBox = StationWindow;

TEST_F(ErrorBox, ErrorLeavingAClickReachesTheBoxThroughTheDispatchAndTheProgramGoesOn)
{
    const auto form = start();
    ASSERT_TRUE(boxes.boxes.empty());
    form->EListaAutobus->setCurrentIndex(0);
    form->EListaLinee->setCurrentIndex(0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const std::string scan = db->addScan("PRIMA");
    uploadReply = ok(R"([{"id":")" + scan + R"(","negativo":"SI"}])");
    cutWindowsConnection();

    // The handler itself catches nothing, so what reaches the box on a real
    // click came through the dispatch.
    operatorClick(form->BEseguiScansione);
    const Lines errors = boxes.texts(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Errore recupero scansioni: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].back(), '.');
    EXPECT_FALSE(Access::listaScansioni(*form).has_value());
    EXPECT_EQ(text(form->LabelContPositivo), "0");
    EXPECT_TRUE(requestsTo("/ricevi/json").empty());

    // The window still answers, and the next click does the whole job.
    operatorClick(form->BEseguiScansione);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(text(form->LabelContNegativo), "1");
    EXPECT_EQ(db->stateOf(scan), "GESTITO");
}

TEST_F(ErrorBox, TheHandlerItselfLetsTheErrorGo)
{
    const auto form = start();
    form->EListaAutobus->setCurrentIndex(0);
    form->EListaLinee->setCurrentIndex(0);
    db->addScan("PRIMA");
    cutWindowsConnection();
    EXPECT_THROW(form->BEseguiScansioneClick(form->BEseguiScansione), std::runtime_error);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A slot's error waits for the dispatch that delivered its event, even when
// the slot ran a dispatch of its own first (as a modal box does), and is
// shown once; outside any dispatch it leaves the slot at once.
TEST(SlotError, ReachesTheBoxOnceThroughTheDispatchThatDeliveredTheEvent)
{
    RecordedBoxes boxes;
    QPushButton button;
    QWidget other;
    int nestedEvents = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        StationApplication::runSlot([&] {
            QEvent nested(QEvent::User);
            QCoreApplication::sendEvent(&other, &nested);
            ++nestedEvents;
            throw std::runtime_error("dopo un evento annidato");
        });
    });
    button.show();
    // A click on a window that the platform has not shown yet may be lost
    // (seen under wine's Windows platform).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(nestedEvents, 1);
    EXPECT_EQ(boxes.texts(BoxKind::Error), Lines{"dopo un evento annidato."});

    // Nothing is left held for a later dispatch.
    QEvent later(QEvent::User);
    QCoreApplication::sendEvent(&other, &later);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    EXPECT_THROW(StationApplication::runSlot([] { throw std::runtime_error("fuori"); }), std::runtime_error);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

} // namespace
