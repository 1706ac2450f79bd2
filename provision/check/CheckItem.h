#pragma once
// One item of the setup's check, in monitoring's terms.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

// As monitoring plugins count them: the exit status of a check.
enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
const char* checkStateName(CheckState state); // "OK", "WARNING", ...
// The worse of two, as a check reports its worst item: CRITICAL over
// UNKNOWN over WARNING over OK.
CheckState worse(CheckState a, CheckState b);

// One figure for monitoring's performance data: 'label'=value[unit];warn;crit
struct CheckFigure {
    std::string label;
    double value = 0;
    std::string unit;
    std::string warn, crit; // ranges as the plugins write them: "86400", "1073741824:" (below it)
};

struct CheckItem {
    std::string name;
    CheckState state = CheckState::Ok;
    std::string text;   // what was found
    std::string action; // when not OK: what to do, with the command to run
    std::vector<CheckFigure> figures;
};

struct CheckLimits {
    double pendingWarnHours = 24;
    double pendingCriticalHours = 72;
    std::uint64_t spaceWarnBytes = std::uint64_t{1} << 30;
};

// An item without figures, as most are.
inline CheckItem checkItem(std::string name, CheckState state, std::string text, std::string action = {})
{
    return {std::move(name), state, std::move(text), std::move(action), {}};
}
