#include "provision/setup/SetupPlace.h"

// The paths come from the build's packaging rules (cmake/Packaging.cmake),
// so that the package and its setup never disagree.
SetupPlace debianLayout()
{
    SetupPlace place;
    place.programFolder = STATION_PROGRAM_PATH;
    place.dataFolder = STATION_DATA_DIR;
    place.database = place.dataFolder + "/" STATION_DATABASE_NAME;
    place.stationDatabase = STATION_PROGRAM_PATH "/" STATION_DATABASE_NAME;
    // Shipped by the package, given to the operators' group by its postinst.
    place.lockFile.clear();
    place.schemaFile = STATION_SHARE_PATH "/tscansioni.sql";
    place.configFolder = STATION_CONFIG_DIR;
    place.credentialsFile = STATION_CREDENTIALS_FILE;
    place.readerCredentialsFile = STATION_READER_CREDENTIALS_FILE;
    place.group = STATION_GROUP;
    place.stationUser = STATION_DB_USER;
    place.readerUser = STATION_READER_DB_USER;
    // /run: only root may make a name there, so nobody can plant a link in
    // the lock's place or hold it to keep every setup out.
    place.administratorHint = "run it as root (sudo rfid-scan-autobus-setup)";
    place.setupLock = "/run/rfid-scan-autobus-setup.lock";
    place.adminPasswordFile = "/etc/firebird/3.0/SYSDBA.password";
    place.adminFromEnvironment = true;
    place.serverStartHint = "systemctl start firebird3.0";
    place.programFolderHint = "reinstall the package (apt-get install --reinstall rfid-scan-autobus), which "
                              "leaves it to root";
    place.clientHint = "apt-get install libfbclient2";
    place.operatorsHint = "add each operator to the group " STATION_GROUP ":  usermod -aG " STATION_GROUP " OPERATOR\n"
                          "    (the operator logs out and in again; the menu entry \"RFID Scan Autobus\"\n"
                          "    then opens the station; nobody else can start it)";
    return place;
}

SetupPlace systemLayout() { return debianLayout(); }
