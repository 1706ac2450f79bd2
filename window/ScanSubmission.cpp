// The main button: every pending scan goes to the bus service with the
// chosen bus and line, and the two counters show the service's verdicts.
#include "window/MainWindow.h"

#include "controller/AutobusController.h"
#include "controller/ScanElement.h"
#include "window/InputFence.h"
#include "window/LogBox.h"
#include "window/MessageBoxes.h"
#include "window/OverrideCursor.h"
#include "window/Pause.h"
#include "window/StationJournal.h"

#include <QComboBox>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The position chosen in a drop-down list, when it designates an element of
// the list behind it.
template <class List> std::optional<std::size_t> chosen(const QComboBox* box, const std::optional<List>& list)
{
    const int index = box->currentIndex();
    if (index < 0 || !list || static_cast<std::size_t>(index) >= list->size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::vector<std::string> codiciCarta(const std::optional<TListaScansioni>& scans)
{
    std::vector<std::string> codes;
    if (scans)
        for (const TScansione& scan : *scans)
            codes.push_back(scan.codice_card);
    return codes;
}

} // namespace

void TForm1::RicaricaScansioni()
{
    FListaScansioni.reset();
    FListaScansioni = AutobusController->RiceviScansioni();
}

void TForm1::BEseguiScansioneClick(QObject*)
{
    // Destroyed in reverse: the cursor comes back, input stamped while the
    // press ran is fenced off, and then a close asked for meanwhile happens.
    const Occupata busy(*this);
    const inputfence::Press fence;
    // The press blocks the window; the operator is shown that it is working.
    const OverrideCursor cursor(Qt::WaitCursor);
    // Its entry in the system's log is written last, however it ends.
    StationJournal::Press record(StationJournal::current());
    try {
        EseguiScansione(record);
    } catch (const std::exception& e) {
        record.failed(e.what());
        throw;
    }
}

void TForm1::EseguiScansione(StationJournal::Press& record)
{
    // The counts of the previous press must not stand beside this one's outcome.
    MostraConteggi("0", "0");
    // Before the checks, so that scans the reader wrote since the last press count.
    RicaricaScansioni();
    record.cards(codiciCarta(FListaScansioni));

    const auto refuse = [&record](const char* reason) {
        record.refused(reason);
        showRefusal(reason);
    };
    const auto LAutobus = chosen(EListaAutobus, FListaAutobus);
    if (!LAutobus) {
        refuse("Nessun autobus selezionato");
        return;
    }
    const std::string LAutobusID = (*FListaAutobus)[*LAutobus].id;

    const auto LLinea = chosen(EListaLinee, FListaLinee);
    if (!LLinea) {
        refuse("Nessuna linea selezionata");
        return;
    }
    const std::string LLineaID = (*FListaLinee)[*LLinea].id;

    if (!FListaScansioni || FListaScansioni->empty()) {
        refuse("Nessuna scansione da elaborare");
        return;
    }

    FJSONScansione = json::Value::array();
    struct ReleaseArray {
        std::optional<json::Value>& array;
        ~ReleaseArray() { array.reset(); }
    } releaseArray{FJSONScansione};

    for (const TScansione& LScansione : *FListaScansioni) {
        try {
            FJSONScansione->append(ScanElement(LScansione, LAutobusID, LLineaID));
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Errore: ") + e.what());
        }
    }

    // Straight into the log, without time stamps: this is the very text the
    // request carries as "data". It holds the card codes, so it goes to the
    // window's log alone.
    Memo1->appendLine("");
    Memo1->appendLine("=== JSON Generato ===");
    Memo1->appendLine(QString::fromStdString(json::write(*FJSONScansione)));
    Memo1->appendLine("====================");

    record.sending(FJSONScansione->size(), LAutobusID, LLineaID);
    FConteggioCardValide = AutobusController->InviaScansioni(&*FJSONScansione);
    record.counted(FConteggioCardValide.saldo_positivo, FConteggioCardValide.saldo_negativo);

    RicaricaScansioni();
    pauseFor(std::chrono::milliseconds(300));
    MostraConteggi(FConteggioCardValide.saldo_positivo, FConteggioCardValide.saldo_negativo);
}
