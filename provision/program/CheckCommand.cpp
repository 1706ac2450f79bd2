/*
 * Runs a check and turns any exception into a refusal report, so that a failure keeps its reason
 * and gets the status writeCheckRefusal returns.
 */
#include "provision/program/CheckCommand.h"

#include "provision/check/CheckReport.h"

#include <exception>
#include <ostream>
#include <string>

int checkOrUnknown(const std::function<int()>& check, bool json, std::ostream& out)
{
    std::string why;
    try {
        return check();
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "an error of no known kind";
    }
    return writeCheckRefusal("the check could not run: " + why, json, out);
}
