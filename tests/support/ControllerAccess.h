#pragma once
#include "controller/AutobusController.h"

#include <string>

// Reaches the controller's private parts that tests must observe.
struct AutobusControllerTestAccess {
    static void mark(TAutobusController& c, const std::string& id) { c.AggiornaStatoScansioni(id); }
    static const std::string& dominio(const TAutobusController& c) { return c.FDominio; }
    static const DbConnection* connection(const TAutobusController& c) { return c.FConnDB; }
};
