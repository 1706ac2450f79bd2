// The controller's exchanges with the bus service: the two list fetches and
// the scan upload.
#include "controller/AutobusController.h"

#include "db/DbQuery.h"
#include "http/HttpExchange.h"
#include "json/Json.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

// Upper-cases a to z only; every other character stays as it is.
std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

template <class Record, class Fill>
std::vector<Record> fetchList(const std::string& url, const TStateChange& notify, const char* before,
                              const char* perElement, Fill fill)
{
    std::vector<Record> result;
    if (notify)
        notify(before);
    const std::string text = fetchListText(url);
    const json::Value reply = json::parse(text);
    const json::Value& array = json::requireArray(reply);
    result.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        const json::Value& element = json::requireObject(array[i]);
        Record record{};
        fill(record, element);
        if (notify)
            notify(perElement);
        result.push_back(std::move(record));
    }
    return result;
}

} // namespace

TListaAutobus TAutobusController::GetListaAutobus() { return RichiediListaAutobus(FDominio, FOnStateChanged); }

TListaLinee TAutobusController::GetListaLinee() { return RichiediListaLinee(FDominio, FOnStateChanged); }

TListaAutobus RichiediListaAutobus(const std::string& pDominio, const TStateChange& pNotify)
{
    return fetchList<TAutobus>(pDominio + "/Autobus/getListaAutobus", pNotify, "invio richiesta autobus",
                               "lista autobus recuperata", [](TAutobus& bus, const json::Value& e) {
                                   bus.id = json::textOf(e, "id");
                                   bus.targa = json::textOf(e, "targa");
                                   bus.marca = json::textOf(e, "marca");
                                   bus.modello = json::textOf(e, "modello");
                                   bus.linea = json::textOf(e, "linea");
                               });
}

TListaLinee RichiediListaLinee(const std::string& pDominio, const TStateChange& pNotify)
{
    return fetchList<TLinea>(pDominio + "/Autobus/getListaLinee", pNotify, "invio richiesta linee",
                             "lista linee recuperata", [](TLinea& line, const json::Value& e) {
                                 line.id = json::textOf(e, "id");
                                 line.nome = json::textOf(e, "nome");
                                 line.tipologia_linea_id = json::textOf(e, "tipologia_linea_id");
                             });
}

TConteggioCardValide TAutobusController::InviaScansioni(const json::Value* pJSONScansione)
{
    long LContPositivo = 0;
    long LContNegativo = 0;
    try {
        // The body: {"data": [...]} or {} when no array was given.
        std::string body;
        std::unordered_set<std::string> sentIds;
        if (pJSONScansione) {
            body.reserve(64 + pJSONScansione->size() * 128);
            body.append("{\"data\":");
            json::writeTo(body, *pJSONScansione);
            body.push_back('}');
            if (pJSONScansione->isArray())
                for (std::size_t i = 0; i < pJSONScansione->size(); ++i)
                    if ((*pJSONScansione)[i].isObject())
                        sentIds.insert(json::textOf((*pJSONScansione)[i], "id"));
        } else {
            body = "{}";
        }

        const std::string reply = postUploadText(FDominio + "/ricevi/json", body);
        Notify("Dati inviati con successo");
        Notify("Risposta ricevuta: " + reply);

        const json::Value parsed = json::parse(reply);
        const json::Value& verdicts = json::requireArray(parsed);

        // One prepared mark statement serves every verdict of this upload;
        // each execution still commits on its own.
        std::unique_ptr<DbQuery> mark;
        struct Reset {
            DbQuery*& slot;
            ~Reset() { slot = nullptr; }
        } reset{FMarkStatement};

        for (std::size_t i = 0; i < verdicts.size(); ++i) {
            const json::Value& verdict = json::requireObject(verdicts[i]);
            const std::string LIdScansione = json::textOf(verdict, "id");
            const std::string LNegativo = upperAscii(json::textOf(verdict, "negativo"));
            // A deliberate restriction: only a scan this upload carried may be
            // marked, so that a verdict for an id we never sent cannot retire
            // a pending scan the service has not seen. The ids are compared as
            // text, as they were sent. What this does not cover: a service
            // that writes the same id another way ("015" for 15) marks
            // nothing, and that scan stays pending for the next press.
            if (!LIdScansione.empty() && sentIds.count(LIdScansione)) {
                if (!mark && FConnDB) {
                    mark = std::make_unique<DbQuery>(*FConnDB, kSqlAggiornaStato);
                    FMarkStatement = mark.get();
                }
                AggiornaStatoScansioni(LIdScansione);
            }
            if (LNegativo == "SI")
                ++LContNegativo;
            else if (LNegativo == "NO")
                ++LContPositivo;
        }
    } catch (const HttpStatusError& e) {
        Notify("Errore HTTP: " + std::to_string(e.statusCode()) + " - " + e.errorText());
        throw;
    } catch (const std::exception& e) {
        Notify(std::string("Errore durante l'invio: ") + e.what());
        throw;
    }
    return {std::to_string(LContPositivo), std::to_string(LContNegativo)};
}
