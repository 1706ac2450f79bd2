#include "provision/program/CheckCommand.h"

#include <exception>
#include <ostream>
#include <string>

namespace {

constexpr int kUnknown = 3;

void unknown(std::ostream& out, const std::string& why)
{
    std::string line;
    for (const char c : why)
        line += c == '\n' || c == '\r' ? ' ' : c == '|' ? '/' : c;
    out << "RFID STATION UNKNOWN - the check could not run: " << line << std::endl;
}

} // namespace

int checkOrUnknown(const std::function<int()>& check, std::ostream& out)
{
    try {
        return check();
    } catch (const std::exception& e) {
        unknown(out, e.what());
    } catch (...) {
        unknown(out, "an error of no known kind");
    }
    return kUnknown;
}
