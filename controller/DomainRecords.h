#pragma once
#include "controller/DateTime.h"

#include <functional>
#include <string>
#include <vector>

// The records the controller hands to the window: plain values, copied on
// assignment; every text is UTF-8 and a missing value is the empty text.

// One bus as the bus service lists it.
struct TAutobus {
    std::string id;
    std::string targa;
    std::string marca;
    std::string modello;
    TDateTime created_at = 0; // the service's value is never read
    TDateTime updated_at = 0; // likewise
    std::string linea;
};

// One bus line as the service lists it.
struct TLinea {
    std::string id;
    std::string nome;
    std::string tipologia_linea_id;
};

// One card scan as the reader stored it.
struct TScansione {
    std::string id;
    std::string codice_card;
    TDateTime data_ora = 0; // zero when the column was NULL
    std::string stato;
};

// The two counts of one upload, as decimal text.
struct TConteggioCardValide {
    std::string saldo_positivo;
    std::string saldo_negativo;
};

using TListaAutobus = std::vector<TAutobus>;
using TListaLinee = std::vector<TLinea>;
using TListaScansioni = std::vector<TScansione>;

// The notification callback: one line of text per event. An empty function
// is the unset handler, and every sender tests for it.
using TStateChange = std::function<void(const std::string& pNewState)>;
