/*
 * Gives check states their printed names and picks the worse of two.
 */
#include "provision/check/CheckItem.h"

const char* checkStateName(CheckState state)
{
    switch (state) {
    case CheckState::Ok:
        return "OK";
    case CheckState::Warning:
        return "WARNING";
    case CheckState::Critical:
        return "CRITICAL";
    case CheckState::Unknown:
        break;
    }
    return "UNKNOWN";
}

CheckState worse(CheckState a, CheckState b)
{
    // The enum's numbers are exit statuses, not severity: Unknown is 3 and Critical 2, yet
    // worse(Unknown, Critical) must give Critical, so states are ranked apart.
    const auto rank = [](CheckState s) {
        switch (s) {
        case CheckState::Ok:
            return 0;
        case CheckState::Warning:
            return 1;
        case CheckState::Unknown:
            return 2;
        case CheckState::Critical:
            break;
        }
        return 3;
    };
    return rank(a) >= rank(b) ? a : b;
}
