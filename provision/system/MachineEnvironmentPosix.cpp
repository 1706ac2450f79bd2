/*
 * Meets the interface without touching the process's own environment.
 */
#include "provision/system/MachineEnvironment.h"

std::optional<std::string> machineEnvironmentVariable(const std::string&) { return std::nullopt; }

void removeMachineEnvironmentVariable(const std::string&) {}
