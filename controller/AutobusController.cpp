#include "controller/AutobusController.h"

#include "controller/FullPath.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"

#include <stdexcept>

TAutobusController* AutobusController = nullptr;

namespace {

// The unit's own initialisation and finalisation: the instance exists before
// main() runs and goes after main() has returned, when the window and its
// connection are long gone.
struct ProcessWideController {
    ProcessWideController() { AutobusController = new TAutobusController; }
    ~ProcessWideController()
    {
        TAutobusController* instance = AutobusController;
        AutobusController = nullptr;
        delete instance;
    }
} processWideController;

// The database counts days from 1858-11-17; a time of day alone is a
// fraction of day zero, as the station's date-time has it.
TDateTime toDateTime(const DbTimestamp& value)
{
    const double fraction = static_cast<double>(value.time) / kDbTicksPerDay;
    if (!value.hasDate)
        return fraction;
    const double days = static_cast<double>(value.date) - kFirebirdEpochOffset;
    return days >= 0 ? days + fraction : days - fraction;
}

std::string fullPath(const std::string& path)
{
    if (path.find_first_not_of(" \t") == std::string::npos)
        throw std::invalid_argument("Percorso non valido: \"" + path + "\"");
    if (path.find('\0') != std::string::npos)
        throw std::invalid_argument("Il percorso contiene caratteri non ammessi");
    return systemFullPath(path);
}

} // namespace

const char* const TAutobusController::kSqlRiceviScansioni = "SELECT \r\n"
                                                            "id, codice_card, data_ora, stato \r\n"
                                                            "FROM TSCANSIONI \r\n"
                                                            "WHERE stato = 'DA_GESTIRE'\r\n";

const char* const TAutobusController::kSqlAggiornaStato = "UPDATE tscansioni \r\n"
                                                          "SET stato = 'GESTITO' \r\n"
                                                          "WHERE id = :id\r\n";

TAutobusController::TAutobusController() = default;

TAutobusController::~TAutobusController() = default;

void TAutobusController::Notify(const std::string& text) const
{
    if (FOnStateChanged)
        FOnStateChanged(text);
}

void TAutobusController::SetParametri(DbConnection* pConn, const std::string& pDBPath, const std::string& pDominio)
{
    if (!pConn) {
        Notify("ERRORE: Connessione non assegnata a Autobus Controller");
        throw std::invalid_argument("TAutobusController.SetParametri: pConn non può essere nil");
    }
    if (pDominio.empty()) {
        Notify("ERRORE: Fornire un dominio");
        throw std::invalid_argument("TAutobusController.SetParametri: pDominio non può essere vuoto");
    }
    FDominio = pDominio;
    FConnDB = pConn;
    Notify("Connessione DB asssegnata a Autobus Controller");
    if (!pDBPath.empty()) {
        FConnDB->setSetting("Database", fullPath(pDBPath));
        Notify("Percorso DB Autobus Controller aggiornato");
    }
    FConnDB->open();
}

bool TAutobusController::IsConnected() const { return FConnDB && FConnDB->connected(); }

TListaScansioni TAutobusController::RiceviScansioni()
{
    TListaScansioni result;
    try {
        if (!FConnDB)
            throw std::logic_error("Connessione al database non assegnata");
        FConnDB->open();
        Notify("Inizio recupero lista scansioni");
        DbQuery query(*FConnDB, kSqlRiceviScansioni);
        query.open();
        if (!query.eof()) {
            result.reserve(ScansioniInAttesaStimate());
            const int id = query.column("id");
            const int card = query.column("codice_card");
            const int time = query.column("data_ora");
            const int state = query.column("stato");
            for (; !query.eof(); query.next()) {
                TScansione scan;
                scan.id = query.text(id);
                scan.codice_card = query.text(card);
                scan.stato = query.text(state);
                scan.data_ora = query.isNull(time) ? 0 : toDateTime(query.timestamp(time));
                result.push_back(std::move(scan));
            }
        }
        Notify("Scansioni recuperate: " + std::to_string(result.size()));
    } catch (const std::exception& e) {
        result.clear();
        Notify(std::string("ERRORE RiceviScansioni: ") + e.what());
        throw std::runtime_error(std::string("Errore recupero scansioni: ") + e.what());
    }
    return result;
}

// How many scans are pending, as a capacity hint for the list being read:
// grown by doubling, a list of 100,000 scans would hold its old and new
// storage at once and more than double the memory it needs. Only a hint:
// the reader may write rows meanwhile, and a failure here costs nothing but
// growth, so it is not reported (the read that follows reports its own).
std::size_t TAutobusController::ScansioniInAttesaStimate() noexcept
{
    try {
        DbQuery count(*FConnDB, "SELECT COUNT(*) FROM TSCANSIONI WHERE stato = 'DA_GESTIRE'");
        count.open();
        return count.eof() ? 0 : std::stoul(count.text(0));
    } catch (const std::exception&) {
        return 0;
    }
}

void TAutobusController::AggiornaStatoScansioni(const std::string& pID)
{
    if (!FConnDB) // only reachable before set-up; fail rather than crash
        throw std::logic_error("Connessione al database non assegnata");
    if (FMarkStatement) {
        FMarkStatement->setParam("id", pID);
        FMarkStatement->execute();
        return;
    }
    DbQuery query(*FConnDB, kSqlAggiornaStato);
    query.setParam("id", pID);
    query.execute();
}
