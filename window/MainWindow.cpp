#include "window/MainWindow.h"

#include "controller/AutobusController.h"
#include "window/LogBox.h"
#include "window/MessageBoxes.h"
#include "window/StationApplication.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>

#include <stdexcept>

std::string databasePathIn(const std::string& folder)
{
    // The system's own separator ('\\' on Windows), though '/' ends a folder too.
    const char separator = QDir::separator().toLatin1();
    if (!folder.empty() && (folder.back() == '/' || folder.back() == separator))
        return folder + DB_NAME_SCANSIONE_AUTOBUS;
    return folder + separator + DB_NAME_SCANSIONE_AUTOBUS;
}

std::string stationDatabasePath()
{
    return databasePathIn(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
}

TForm1::TForm1() : TForm1(stationDatabasePath(), DOMINIO_SERVIZIO_AUTOBUS) {}

TForm1::TForm1(std::string pDBPath, std::string pDominio)
    : FDConnDbScanAutobus(stationDbSettings()), FDBPathRichiesto(std::move(pDBPath)), FDominio(std::move(pDominio))
{
    CreaControlli();
    const Occupata busy(*this);
    // Not an event, yet an error in it reaches the operator like one: the
    // box comes up before the window does, and the window then opens with
    // whatever FormCreate had reached.
    StationApplication::runHandler([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    StationApplication::runHandler([this] { FormDestroy(this); });
}

void TForm1::FormCreate(QObject*)
{
    Memo1->clearLines();
    EListaAutobus->setEnabled(false);
    EListaLinee->setEnabled(false);
    MostraConteggi("0", "0");
    FDBPathScansioneAutobus = FDBPathRichiesto;
    // The controller outlives the window; a notification can never reach a
    // window that is gone.
    AutobusController->SetOnStateChanged([form = QPointer<TForm1>(this)](const std::string& pMsg) {
        if (form)
            form->AggiornaStato(pMsg);
    });
    AutobusController->SetParametri(&FDConnDbScanAutobus, FDBPathScansioneAutobus, FDominio);
    GetElementi();
}

void TForm1::FormDestroy(QObject*)
{
    FListaAutobus.reset();
    FListaLinee.reset();
    FListaScansioni.reset();
}

void TForm1::GetElementi()
{
    FListaAutobus.reset();
    FListaLinee.reset();
    FListaScansioni.reset();

    try {
        FListaAutobus = AutobusController->GetListaAutobus();
        RiempiCBAutobus();
        EListaAutobus->setEnabled(true);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Errore: ") + e.what());
    }

    try {
        FListaLinee = AutobusController->GetListaLinee();
        RiempiCBLinee();
        EListaLinee->setEnabled(true);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Errore: ") + e.what());
    }

    // Its message already says what failed.
    FListaScansioni = AutobusController->RiceviScansioni();
}

void TForm1::RiempiCBAutobus()
{
    EListaAutobus->clear();
    if (!FListaAutobus)
        return;
    for (const TAutobus& bus : *FListaAutobus)
        EListaAutobus->addItem(QString::fromStdString(bus.targa + " - " + bus.marca + " " + bus.modello));
    // Qt selects the first item added; the operator must choose one.
    EListaAutobus->setCurrentIndex(-1);
}

void TForm1::RiempiCBLinee()
{
    EListaLinee->clear();
    if (!FListaLinee)
        return;
    for (const TLinea& linea : *FListaLinee)
        EListaLinee->addItem(QString::fromStdString(linea.nome));
    EListaLinee->setCurrentIndex(-1);
}

void TForm1::BCaricaAutobusLineeClick(QObject*)
{
    const Occupata busy(*this);
    GetElementi();
}

TForm1::Occupata::Occupata(TForm1& form) : form_(form) { ++form_.FOccupata; }

TForm1::Occupata::~Occupata()
{
    // A window not shown yet has nothing to close: whoever was to show it
    // asks ChiusuraRichiesta first.
    if (--form_.FOccupata == 0 && form_.FChiusuraRichiesta && form_.isVisible())
        form_.close();
}

void TForm1::RichiestaChiusura()
{
    FChiusuraRichiesta = true;
    // Nobody is going to read it, and the handler behind it cannot end
    // until it is closed.
    closeMessageBoxes();
    if (FOccupata == 0 && isVisible())
        close();
}

void TForm1::MostraConteggi(const std::string& pPositivo, const std::string& pNegativo)
{
    // A counter grows to the right as its number gets longer.
    LabelContPositivo->setText(QString::fromStdString(pPositivo));
    LabelContPositivo->adjustSize();
    LabelContNegativo->setText(QString::fromStdString(pNegativo));
    LabelContNegativo->adjustSize();
    // A bare number read out says nothing of what it counts, and the count
    // of the cards that are not valid has no heading of its own.
    LabelContPositivo->setAccessibleName("Card valide: " + LabelContPositivo->text());
    LabelContNegativo->setAccessibleName("Card non valide: " + LabelContNegativo->text());
}
