#include "window/MainWindow.h"
#include "window/StationApplication.h"

#include <memory>

// The controller already exists here (it is made before main runs) and is
// released only after main returns, when the window and its database
// connection are gone.
int main(int, char** argv)
{
    // The program reads nothing from its command line; Qt gets only the
    // program's own name.
    int qtArgc = 1;
    StationApplication application(qtArgc, argv);

    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    application.exec();
    Form1.reset();
    return 0;
}
