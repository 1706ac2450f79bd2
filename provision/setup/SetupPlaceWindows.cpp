/*
 * Derives the Windows layout from the program's folder: the database, its lock file and the table
 * script sit directly in it, while the login files and the operators' group come from the
 * platform's shared names. Fields not set here keep their defaults, so there is no server folder
 * of the database, no password file to read and no administrator taken from the environment.
 */
#include "provision/setup/SetupPlace.h"

#include "platform/InstalledNames.h"
#include "platform/ProgramFolder.h"

SetupPlace windowsLayout()
{
    SetupPlace place;
    place.programFolder = programFolder();
    const std::string program = place.programFolder + "\\";
    // The station's path and the lock file are built from this one, so it has to be set before
    // them.
    place.database = program + kStationDatabaseFile;
    place.stationDatabase = place.database;
    // Being non-empty, this makes ensureDatabase create the file when missing, or correct its
    // rights.
    place.lockFile = place.database + ".lock";
    place.schemaFile = program + "tscansioni.sql";
    place.configFolder = loginFilesFolder();
    place.credentialsFile = stationLoginFile();
    place.readerCredentialsFile = readerLoginFile();
    place.group = operatorsGroupName();
    place.administratorHint = "run it as administrator (an elevated prompt)";
    // Only administrators and services may make a name in the global
    // namespace: no user can take it first to keep every setup out.
    place.setupLock = "Global\\RFID-Scan-Autobus-Setup";
    place.serverStartHint = "Services, \"Firebird Server - DefaultInstance\", Start";
    place.programFolderHint = "install the MSI again, in a folder under one that only the administrators may change "
                              "(C:\\Program Files by default), which leaves it to SYSTEM and the Administrators or "
                              "says what stands in the way";
    place.clientHint = "install the Firebird 3 client (fbclient.dll, 64-bit) with Firebird's own installer";
    // Reads place.group, which must be filled in by now.
    place.operatorsHint = "add each operator to the local group \"" + place.group +
                          "\" (they sign out and in\n"
                          "    again; the Start-menu entry \"RFID Scan Autobus\" then opens the station)";
    return place;
}

SetupPlace systemLayout() { return windowsLayout(); }
