// Caldrin, the native operator program: one modal sheet over the engine,
// which ends the program when it closes.
#include <QApplication>

#include "frontends/common/QtMessagePump.h"
#include "frontends/native/NerlowServerAppDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Engine events reach the sheet through this thread's message queue.
    kiv::QtMessagePump pump;
    CNerlowServerAppDlg sheet;
    sheet.exec();
    return 0;
}
