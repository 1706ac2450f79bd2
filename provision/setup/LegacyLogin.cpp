#include "provision/setup/LegacyLogin.h"

#include "platform/Text.h"
#include "provision/system/MachineEnvironment.h"

#include <system_error>

// On its own, since the MSI runs it too, from its own custom action (as
// SYSTEM, from the package's Binary table), where no program of the
// station's folder runs.
std::optional<std::string> forgetLegacyLogin(const SetupPlace& place, const SetupSay& say)
{
    std::optional<std::string> user;
    try {
        user = machineEnvironmentVariable("ISC_USER");
        if (!user)
            return std::nullopt;
        if (upperCase(trimmed(*user)) != place.stationUser) {
            say("left the machine's ISC_USER (" + *user +
                ") and ISC_PASSWORD as they are: they are not the "
                "station's login");
            return std::nullopt;
        }
        // The password first: a variable left behind alone logs nobody in.
        removeMachineEnvironmentVariable("ISC_PASSWORD");
        removeMachineEnvironmentVariable("ISC_USER");
    } catch (const std::system_error& e) {
        throw SetupFailed(std::string("could not remove the station's login from the machine's environment: ") +
                          e.what());
    }
    std::string change = "removed the station's login (" + *user +
                         ") from the machine's environment, where every local account could read it";
    say(change);
    return change;
}
