// Started by the desktop's menu entry: gives the station its database login
// from the credentials file that the provisioning command wrote, and starts
// it. Whoever may not read that file gets a small window saying why, since a
// desktop user never sees a terminal.

#include "app/StationLogin.h"

#include <QApplication>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The station lies beside the launcher's real file, wherever the menu's
// link to it is.
std::string stationProgram()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (self.parent_path() / "station").string();
}

int showProblem(int argc, char** argv, const std::string& problem)
{
    std::fprintf(stderr, "rfid-scan-autobus: %s\n", problem.c_str());
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("RFID Scan Autobus"), QString::fromStdString(problem),
                    QMessageBox::Ok);
    // The text holds file paths and system messages: data, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    auto result = readStationLogin(STATION_CREDENTIALS_FILE);
    if (!result.login)
        return showProblem(argc, argv, result.problem);

    const std::string station = stationProgram();
    if (station.empty())
        return showProblem(argc, argv, "Impossibile trovare il programma della stazione.");
    if (setenv("ISC_USER", result.login->user.c_str(), 1) != 0 ||
        setenv("ISC_PASSWORD", result.login->password.c_str(), 1) != 0)
        return showProblem(argc, argv, std::string("Impossibile preparare l'avvio: ") + std::strerror(errno) + ".");

    // The station takes over this process, so the menu sees one program.
    char* const stationArgv[] = {const_cast<char*>(station.c_str()), nullptr};
    execv(station.c_str(), stationArgv);
    return showProblem(argc, argv, "Impossibile avviare " + station + ": " + std::strerror(errno) + ".");
}
