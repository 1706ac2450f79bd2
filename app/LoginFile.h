#pragma once
// The local group whose members may read the station's login file:
// "rfid-station" on Linux, "RFID Station" on Windows (the setup makes it).
// Internal to the launcher (StationLogin.cpp), which names it to someone
// outside it.
const char* operatorGroup();
