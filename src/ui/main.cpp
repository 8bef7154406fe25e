// Program start: the application, the main window, then the statistics window (hidden), the
// picture named on the command line (skeleton-gui [FILE]), and the event loop until the main
// window closes.

#include <QApplication>

#include "ui/unit1.h"
#include "ui/unit2.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TForm1::kProgramTitle));
    QApplication::setOrganizationName(QString::fromLatin1(TForm1::kProgramTitle));
    TForm1 form1;
    // A child of the main window, so it stays above it and goes with it.
    TForm2 form2(&form1);
    form1.setStatisticsWindow(&form2);
    form1.show();
    // Qt has taken its own options out of the arguments; what is left names the picture.
    form1.OpenArguments(QApplication::arguments().mid(1));
    return QApplication::exec();
}
