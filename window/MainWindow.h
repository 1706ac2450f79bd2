#pragma once
#include "db/DbConnection.h"
#include "controller/AutobusController.h"
#include "controller/DomainRecords.h"
#include "json/Json.h"
#include "platform/InstalledNames.h"
#include "window/StationJournal.h"

#include <QWidget>

#include <optional>
#include <string>

class LogBox;
class PictureBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// The activity log is emptied before an AddLog that finds more lines than this.
inline constexpr int MaxRigheMemo = 200;

// The scan database's file name; the file lies in the executable's folder.
inline constexpr const char* DB_NAME_SCANSIONE_AUTOBUS = kStationDatabaseFile;

// folder + DB_NAME_SCANSIONE_AUTOBUS, with a separator only where the folder
// does not already end in one.
std::string databasePathIn(const std::string& folder);
// The station's own database: in the executable's folder, written with the
// system's separators, as messages show it.
std::string stationDatabasePath();

// Where a window of this size first stands in the screen's available area:
// centred on each axis where it fits, and at the area's start on an axis
// where it does not, so that its title bar and left edge stay reachable on
// a small screen. The window keeps its size either way.
QPoint windowPosition(const QRect& available, const QSize& size);

// The share of its 96-DPI size at which the window's layout is built in
// `room`, the screen's available area less the window's frame: all of it
// where it fits; where it does not, as much as fits both ways, every place,
// size and font alike, so that the window keeps its proportions and nothing
// lies off the screen or under the right-hand panel (which is where a
// window the system squeezes to the screen puts it). Never below half: the
// drop-down lists would no longer hold their text. A window that still does
// not fit stands as windowPosition says.
double layoutScale(const QSize& room);

// The station's only window. Built, then FormCreate runs before it is first
// shown; every error that leaves one of its handlers goes to the error box
// (StationApplication). All of its work runs on the user-interface thread and
// blocks it, as the operator expects nothing else to happen meanwhile.
class TForm1 : public QWidget {
public:
    // The program's own window: the database beside the executable, the bus
    // service at DOMINIO_SERVIZIO_AUTOBUS.
    TForm1();
    // The same window pointed at another database file and service.
    TForm1(std::string pDBPath, std::string pDominio);
    ~TForm1() override;

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // (Re)loads the bus list, the line list and the pending scans, and
    // refills both drop-down lists.
    void GetElementi();

    void BCaricaAutobusLineeClick(QObject* Sender);
    void BEseguiScansioneClick(QObject* Sender);
    void Button1Click(QObject* Sender);

    // The station is asked to end (a signal from the system): the window
    // closes as its close button would close it, once none of its handlers
    // is running. A message box that waits for the operator is closed, so
    // that the handler behind it can end.
    void RichiestaChiusura();
    // Whether RichiestaChiusura has been called; the window is not to be
    // shown when it was called before the window first showed.
    bool ChiusuraRichiesta() const { return FChiusuraRichiesta; }

    // The controls, in creation order. The window owns them.
    PictureBox* Image2 = nullptr;
    PictureBox* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BCaricaAutobusLinee = nullptr;
    QComboBox* EListaAutobus = nullptr;
    QPushButton* BEseguiScansione = nullptr;
    QComboBox* EListaLinee = nullptr;
    LogBox* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QFrame* Panel1 = nullptr;
    PictureBox* Image3 = nullptr;
    PictureBox* Image4 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelContPositivo = nullptr;
    QLabel* LabelContNegativo = nullptr;
    // The controller refers to it and never closes it; it closes with the window.
    DbConnection FDConnDbScanAutobus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct TForm1TestAccess;

    // Held while a handler of the window runs; the last one to end carries
    // out a close that was asked for meanwhile.
    class Occupata {
    public:
        explicit Occupata(TForm1& form);
        ~Occupata();
        Occupata(const Occupata&) = delete;
        Occupata& operator=(const Occupata&) = delete;

    private:
        TForm1& form_;
    };

    void CreaControlli();
    // Places, sizes and fonts of every control, at FScala of the layout.
    void DisponiControlli();
    // Builds the layout at the scale that fits the screen the window is on,
    // and places a window not shown yet in that screen's available area.
    void AdattaAlloSchermo();
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void RiempiCBAutobus();
    void RiempiCBLinee();
    void RicaricaScansioni();
    // The press itself, with its record for the system's log.
    void EseguiScansione(StationJournal::Press& record);
    void MostraConteggi(const std::string& pPositivo, const std::string& pNegativo);
    void AddLog(const std::string& pMsg);
    void AggiornaStato(const std::string& pMsg);

    std::optional<TListaAutobus> FListaAutobus;
    std::optional<TListaLinee> FListaLinee;
    std::optional<json::Value> FJSONScansione; // an array only while a press builds and sends it
    std::optional<TListaScansioni> FListaScansioni;
    std::string FDBPathScansioneAutobus;
    TConteggioCardValide FConteggioCardValide;

    // Where FormCreate is to find the database and the service.
    std::string FDBPathRichiesto;
    std::string FDominio;
    bool FMaiMostrata = true;
    int FOccupata = 0; // handlers running, one inside another's message box
    bool FChiusuraRichiesta = false;
    double FScala = 1.0; // see layoutScale
    // The available area of the window's screen, which a task bar or a
    // change of resolution or scale can change under the window.
    QMetaObject::Connection FAreaSchermo;
    bool FAdattamento = false; // AdattaAlloSchermo is running
};
