// CNerlowServerAppDlg: the native program's whole user interface, a modal
// dialog titled "Nerlow Server SIP" whose tabs are the seven pages: General,
// "Login(s)", "Line(s)", "Direct Proxy(s)", "Room(s)", "Error log (n)" and
// "Status log (n)". It has no OK, Cancel, Apply or Help button, only the
// window's minimize and close boxes; closing it ends the program. While the
// server runs, closing (the close box or Escape) first asks the operator, and
// No keeps the sheet and the server as they are; stopped, it closes at once.
//
// The dialog owns the engine client and hands it to every page; the two log
// pages are the client's error and status sinks from before the engine can
// run. Qt layouts size every page to the tab area, so the pages keep their
// place when the tab changes. The sheet takes its pages' size where the
// screen has room for it, else the room there is, and the pages scroll. Going away, the dialog
// drops its pages first, then the client, which uninitialises the engine and releases it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "frontends/common/EngineConnection.h"
#include "frontends/common/Prompt.h"
#include "frontends/native/GeneralDlg.h"

class CKivTolvane;
class CAddLoginDlg;
class CAddLineDlg;
class CAddDirectProxyDlg;
class CAddConferenceDlg;
class CErrorLogDlg;
class CStatusLogDlg;
class QTabWidget;

class CNerlowServerAppDlg : public QDialog {
  public:
    enum Tab { kGeneral, kLogin, kLine, kDirectProxy, kRoom, kErrorLog, kStatusLog };

    // prompt: the message boxes of the pages; null for the program's own
    // QMessageBox prompt. sampleDataPath: the first run's sample data.
    explicit CNerlowServerAppDlg(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                                 kiv::Prompt* prompt = nullptr,
                                 const QString& sampleDataPath = QString(),
                                 kiv::GeneralFigureSources figures = kiv::GeneralFigureSources(),
                                 QWidget* parent = nullptr);
    ~CNerlowServerAppDlg() override;

    // Sets the text of one tab.
    void SetTabTitle(const QString& text, int tab);

    CKivTolvane& Client() { return *client_; }
    QTabWidget* Tabs() const { return tabs_; }
    CGeneralDlg* General() const { return general_; }
    CAddLoginDlg* LoginPage() const { return login_; }
    CAddLineDlg* LinePage() const { return line_; }
    CAddDirectProxyDlg* DirectProxyPage() const { return proxy_; }
    CAddConferenceDlg* RoomPage() const { return room_; }
    CErrorLogDlg* ErrorLog() const { return error_log_; }
    CStatusLogDlg* StatusLog() const { return status_log_; }
    // Escape and the close box: asks first while the server runs.
    void reject() override;

  private:
    void OnTabChanged(int tab);

    std::unique_ptr<kiv::Prompt> own_prompt_;
    kiv::Prompt* prompt_;
    std::unique_ptr<CKivTolvane> client_;
    QTabWidget* tabs_;
    CGeneralDlg* general_;
    CAddLoginDlg* login_;
    CAddLineDlg* line_;
    CAddDirectProxyDlg* proxy_;
    CAddConferenceDlg* room_;
    CErrorLogDlg* error_log_;
    CStatusLogDlg* status_log_;
};
