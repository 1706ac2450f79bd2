/*
 * Copies a scan's own fields and the two ids supplied by the caller into a JSON object, all as
 * text.
 */
#include "controller/ScanElement.h"

json::Value ScanElement(const TScansione& scan, const std::string& autobusId, const std::string& lineaId)
{
    json::Value element = json::Value::object();
    // One place for each addText call below.
    element.reserveMembers(5);
    json::addText(element, "id", scan.id);
    json::addText(element, "id_autobus", autobusId);
    json::addText(element, "id_linea", lineaId);
    json::addText(element, "codice_card", scan.codice_card);
    json::addText(element, "data_ora", formatDateTime(scan.data_ora));
    return element;
}
