// The activity log: a time-stamped record of what the program did during
// this run, kept only in the hidden Memo1 and never read back.
#include "window/MainWindow.h"

#include "controller/DateTime.h"
#include "window/LogBox.h"

void TForm1::AddLog(const std::string& pMsg)
{
    // Emptied all at once rather than trimmed, and only once it holds more
    // than the limit: a box of exactly MaxRigheMemo lines still grows by one.
    if (Memo1->lineCount() > MaxRigheMemo)
        Memo1->clearLines();
    Memo1->appendLine(QString::fromStdString(formatDateTime(nowLocal()) + " ===> " + pMsg));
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
