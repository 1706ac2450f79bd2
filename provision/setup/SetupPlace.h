#pragma once
// Where a station's parts are, as each system lays them out, and what the
// setup tells the administrator to do there: one layout per system, its
// names in one place (SetupPlaceDebian.cpp, SetupPlaceWindows.cpp).
#include <string>

// Where everything is, as this system lays it out (debianLayout,
// windowsLayout), and what the setup tells the administrator to do there.
struct SetupPlace {
    std::string server = "127.0.0.1/3050";
    std::string programFolder;   // where the station and this setup load code from; empty: not checked
    std::string dataFolder;      // the server's folder of the database; empty: none of its own (Windows)
    std::string database;        // the path the server opens
    std::string stationDatabase; // the path the station opens: a link to database on Debian
    std::string lockFile;        // made beside the database when missing; empty: not ours to make
    std::string schemaFile;      // the reader's table, tscansioni.sql
    std::string configFolder;    // holds the two login files
    std::string credentialsFile;
    std::string readerCredentialsFile;
    std::string group; // the operators, who may read credentialsFile
    std::string stationUser = "RFID_STATION";
    std::string readerUser = "RFID_READER";

    // For the command and its messages.
    std::string administratorHint;     // who may run the setup, and how
    std::string setupLock;             // SetupLock's name
    std::string adminPasswordFile;     // the server's own, read when no login is given; empty: none
    bool adminFromEnvironment = false; // ISC_USER/ISC_PASSWORD name the administrator
    std::string serverStartHint;       // how to start the server
    std::string clientHint;            // how to install the client library
    std::string operatorsHint;         // how to let an operator in, and what the operator then does
    std::string programFolderHint;     // how to give the program's folder back to the administrators
};

// The layout of a station that the Debian package installed: the database in
// /var/lib/rfid-scan-autobus, the server's folder, with a link to it beside
// the program (whose lock file the package ships), the login files in
// /etc/rfid-scan-autobus, the group rfid-station, the server package's
// password file as the administrator's login. Built on POSIX systems.
SetupPlace debianLayout();
// The layout of a station that the MSI installed on Windows: the database
// and its lock file in the program's folder, the table script beside them,
// the login files in a folder of the machine's data
// ("%ProgramData%\RFID Scan Autobus"), the group "RFID Station", and the
// administrator's login asked for. Built on Windows.
SetupPlace windowsLayout();
// This system's layout: one of the two above.
SetupPlace systemLayout();
