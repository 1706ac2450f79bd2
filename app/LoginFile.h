#pragma once
// Reading the station's login file, the system's way. Internal to the
// launcher (StationLogin.cpp), which turns the outcome into what the
// operator is told.
#include <string>

struct LoginFile {
    enum class Outcome {
        Read,    // text holds the whole file
        Denied,  // this user may not read it: not one of the operators
        Missing, // the setup has not run
        Failed,  // anything else; reason holds the system's words
    };
    Outcome outcome = Outcome::Failed;
    std::string text;
    std::string reason;
};

LoginFile readLoginFile(const std::string& path);

// The local group whose members may read the file: "rfid-station" on Linux,
// "RFID Station" on Windows (the setup makes it).
const char* operatorGroup();
