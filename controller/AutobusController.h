#pragma once
#include "controller/DomainRecords.h"

#include <string>

class DbConnection;

// The bus service: this machine's loopback interface, plain HTTP, port 8000.
inline constexpr const char* DOMINIO_SERVIZIO_AUTOBUS = "http://127.0.0.1:8000";
class DbQuery;
namespace json {
class Value;
}

// The one object through which the station reaches the outside: the bus
// service over HTTP and the local scan database. It reports what it does,
// synchronously, through OnStateChanged. It uses the window's database
// connection but never owns, closes or releases it.
class TAutobusController {
public:
    TAutobusController();          // Create: every field empty or unset
    virtual ~TAutobusController(); // Destroy: touches neither the connection nor the handler

    TAutobusController(const TAutobusController&) = delete;
    TAutobusController& operator=(const TAutobusController&) = delete;

    const TStateChange& OnStateChanged() const { return FOnStateChanged; }
    void SetOnStateChanged(TStateChange handler) { FOnStateChanged = std::move(handler); }

    void SetParametri(DbConnection* pConn, const std::string& pDBPath, const std::string& pDominio);
    bool IsConnected() const;

    TListaAutobus GetListaAutobus();
    TListaLinee GetListaLinee();
    TListaScansioni RiceviScansioni();
    // pJSONScansione: the array of scan elements, or null to send "{}".
    TConteggioCardValide InviaScansioni(const json::Value* pJSONScansione);

    static const char* const kSqlRiceviScansioni;
    static const char* const kSqlAggiornaStato;

private:
    friend struct AutobusControllerTestAccess;

    void AggiornaStatoScansioni(const std::string& pID);
    std::size_t ScansioniInAttesaStimate() noexcept;
    void Notify(const std::string& text) const;

    TStateChange FOnStateChanged;
    DbConnection* FConnDB = nullptr;
    std::string FDominio;
    // The mark statement of the upload in progress, prepared once for all
    // of its verdicts; null outside an upload.
    DbQuery* FMarkStatement = nullptr;
};

// The two list requests as a controller makes them, with the same limits
// and the same reading of the reply, for whoever needs them without a
// controller and its database (the setup's check of a station).
TListaAutobus RichiediListaAutobus(const std::string& pDominio, const TStateChange& pNotify = {});
TListaLinee RichiediListaLinee(const std::string& pDominio, const TStateChange& pNotify = {});

// The process-wide controller: created before anything else of the program
// runs and released after the window is gone (the reference is cleared
// first, then the object destroyed).
extern TAutobusController* AutobusController;
