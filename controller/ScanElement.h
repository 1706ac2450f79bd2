#pragma once
#include "controller/DomainRecords.h"
#include "json/Json.h"

#include <string>

// The JSON object that carries one pending scan to the bus service: five
// string pairs in a fixed order, none ever left out.
json::Value ScanElement(const TScansione& scan, const std::string& autobusId, const std::string& lineaId);
