// Started by the desktop's menu entry: gives the station its database login
// from the credentials file that the provisioning command wrote, and starts
// it. Whoever may not read that file gets a small window saying why, since a
// desktop user never sees a terminal.

#include "app/StationLogin.h"
#include "app/StationStart.h"
#include "platform/InstalledNames.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>
#include <system_error>

namespace {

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
    std::string credentials;
    try {
        credentials = stationLoginFile();
    } catch (const std::system_error&) {
    }
    if (credentials.empty())
        return showProblem(argc, argv, "Impossibile trovare la cartella dei dati della stazione.");
    auto result = readStationLogin(credentials);
    if (!result.login)
        return showProblem(argc, argv, result.problem);

    const std::string station = stationProgramBesideLauncher();
    if (station.empty())
        return showProblem(argc, argv, "Impossibile trovare il programma della stazione.");
    const std::string problem = startStation(station, *result.login);
    return problem.empty() ? 0 : showProblem(argc, argv, problem);
}
