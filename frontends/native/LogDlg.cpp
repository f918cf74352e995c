#include "frontends/native/LogDlg.h"

#include <QListView>
#include <QPushButton>

#include "frontends/native/CaldrinPage.h"

CErrorLogDlg::CErrorLogDlg(QWidget* parent) : LogPage(kiv::NativeErrorLogOptions(), parent) {
    List()->setObjectName(kiv::ControlId(1064));
    ClearButton()->setObjectName(kiv::ControlId(1011));
}

CStatusLogDlg::CStatusLogDlg(QWidget* parent) : LogPage(kiv::NativeStatusLogOptions(), parent) {
    List()->setObjectName(kiv::ControlId(1099));
    ClearButton()->setObjectName(kiv::ControlId(1011));
}
