#pragma once
// The administrator's program, by the name it is installed as on both
// systems: its messages, the login files' headers and the check's advice
// name it.
inline constexpr const char* kSetupProgram = "rfid-scan-autobus-setup";
