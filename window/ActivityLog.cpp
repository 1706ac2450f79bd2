// The activity log: a time-stamped record of what the program did during
// this run, kept only in the hidden Memo1 and never read back.
#include "window/MainWindow.h"

#include "controller/DateTime.h"
#include "window/LogBox.h"
#include "window/StationJournal.h"

namespace {

void appendTimeStamped(LogBox& box, const std::string& text)
{
    // Emptied all at once rather than trimmed, and only once it holds more
    // than the limit: a box of exactly MaxRigheMemo lines still grows by one.
    if (box.lineCount() > MaxRigheMemo)
        box.clearLines();
    box.appendLine(QString::fromStdString(formatDateTime(nowLocal()) + " ===> " + text));
}

} // namespace

void TForm1::AddLog(const std::string& pMsg)
{
    appendTimeStamped(*Memo1, pMsg);
    // The system's log keeps it too, and the box learns only that it cannot.
    if (StationJournal* journal = StationJournal::current())
        if (const auto notice = journal->logLine(pMsg))
            appendTimeStamped(*Memo1, *notice);
}

void TForm1::AggiornaStato(const std::string& pMsg) { AddLog(pMsg); }

void TForm1::Button1Click(QObject*)
{
    const Occupata busy(*this);
    if (!FListaScansioni)
        return;
    for (const TScansione& LScansione : *FListaScansioni)
        AddLog(formatDateTime(LScansione.data_ora));
}
