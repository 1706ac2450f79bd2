// Reading the values of the current row.
#include "db/DbQuery.h"

#include "db/DbError.h"
#include "db/QueryStatement.h"

#include <cstring>

using dbquery::Column;

int DbQuery::column(std::string_view name) const
{
    const std::string key = dbquery::upper(name);
    for (std::size_t i = 0; i < impl_->columns.size(); ++i)
        if (impl_->columns[i].name == key)
            return static_cast<int>(i);
    throw DbError(std::string(kDbTag) + "Colonna \"" + std::string(name) + "\" non trovata");
}

int DbQuery::columnCount() const { return static_cast<int>(impl_->columns.size()); }

bool DbQuery::isNull(int index) const
{
    const Column& col = impl_->at(index);
    short flag = 0;
    std::memcpy(&flag, impl_->outBuffer.data() + col.nullOffset, sizeof flag);
    // Firebird marks NULL with a nonzero indicator, and the field's own bytes then mean nothing.
    // This is why text() and timestamp() ask here before reading.
    return flag != 0;
}

std::string DbQuery::text(int index) const
{
    const Column& col = impl_->at(index);
    if (isNull(index))
        return {};
    const unsigned char* field = impl_->outBuffer.data() + col.offset;
    switch (col.readType) {
    case SQL_VARYING: {
        std::uint16_t length = 0;
        std::memcpy(&length, field, sizeof length);
        std::size_t n = length;
        const char* data = reinterpret_cast<const char*>(field + sizeof length);
        // "AB" in a CHAR(5) column arrives as "AB" and three blanks, and n goes from 5 to 2. A
        // VARCHAR keeps its trailing blanks, which were stored on purpose.
        if (col.originalType == SQL_TEXT)
            while (n > 0 && data[n - 1] == ' ')
                --n;
        return std::string(data, n);
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        // text() and timestamp() call each other but cannot loop: this call is made for the three
        // date and time types, and timestamp() turns to text() for the rest.
        return formatTimestamp(timestamp(index));
    case SQL_BLOB:
        if (col.subType == isc_blob_text)
            return impl_->readBlob(col);
        [[fallthrough]];
    default:
        throw DbError(std::string(kDbTag) + "La colonna \"" + col.name + "\" non si legge come testo");
    }
}

DbTimestamp DbQuery::timestamp(int index) const
{
    const Column& col = impl_->at(index);
    if (isNull(index))
        return {};
    const unsigned char* field = impl_->outBuffer.data() + col.offset;
    switch (col.readType) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, field, sizeof ts);
        return {ts.timestamp_date, ts.timestamp_time, true};
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, field, sizeof d);
        // A date alone reads as midnight: the time part is 0.
        return {d, 0, true};
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, field, sizeof t);
        // A TIME column has no day, so the day number is 0 and the last member false, where the
        // two types with a date give true.
        return {0, t, false};
    }
    default: {
        // Text (or a text blob) holding a date-time: all of it must read as one.
        const std::string value = text(index);
        DbTimestamp result;
        if (parseTimestamp(value, result))
            return result;
        throw DbError(std::string(kDbTag) + "Il valore della colonna \"" + col.name +
                      "\" non è una data/ora valida: \"" + value + "\"");
    }
    }
}
