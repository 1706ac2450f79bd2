#include "window/MessageBoxes.h"

#include "window/ApplicationTitle.h"
#include "window/OverrideCursor.h"
#include "window/StationJournal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <optional>

namespace {

void showMessageBox(const BoxContent& box)
{
    // A box inside a press waits for the operator: the press's busy cursor
    // is not for it.
    std::optional<OverrideCursor> arrow;
    if (QApplication::overrideCursor())
        arrow.emplace(Qt::ArrowCursor);
    const bool error = box.kind == BoxKind::Error;
    // The error box belongs to whatever window is active (none during start-up);
    // a refusal stands on its own in the middle of the screen.
    QMessageBox dialog(error ? QMessageBox::Critical : QMessageBox::NoIcon, QString::fromStdString(box.title),
                       QString::fromStdString(box.text), QMessageBox::Ok,
                       error ? QApplication::activeWindow() : nullptr);
    // Service text, file paths and database messages are data: nothing in
    // them may turn into markup, let alone a link that opens another program.
    dialog.setTextFormat(Qt::PlainText);
    dialog.setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog.setWindowModality(Qt::ApplicationModal);
    // A screen reader announces a box by its title and its description: the
    // description is the whole message, so that it is read out as the box
    // comes up. The stop icon alone tells an error box from a refusal.
    dialog.setAccessibleDescription(QString::fromStdString(box.text));
    if (auto* icon = dialog.findChild<QLabel*>("qt_msgboxex_icon_label"); icon && error)
        icon->setAccessibleName("Errore");
    if (!error) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            dialog.adjustSize();
            dialog.setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog.size(), screen->availableGeometry()));
        }
    }
    dialog.exec();
}

BoxPresenter& presenter()
{
    static BoxPresenter current = showMessageBox;
    return current;
}

} // namespace

std::string withFullStop(const std::string& message)
{
    // Every byte of a multi-byte UTF-8 character is above '.', so the last
    // byte decides as the last character would.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

void showErrorBox(const std::string& message)
{
    // Before it waits for the operator, who may never close it.
    if (StationJournal* journal = StationJournal::current())
        journal->boxShown(true, message);
    presenter()({BoxKind::Error, applicationTitle(), withFullStop(message)});
}

void showRefusal(const std::string& message)
{
    if (StationJournal* journal = StationJournal::current())
        journal->boxShown(false, message);
    presenter()({BoxKind::Refusal, applicationTitle(), message});
}

void closeMessageBoxes()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->close();
}

BoxPresenter setBoxPresenter(BoxPresenter replacement)
{
    BoxPresenter previous = std::move(presenter());
    presenter() = replacement ? std::move(replacement) : BoxPresenter(showMessageBox);
    return previous;
}
