// CAddLineDlg: the "Line(s)" page. A line is an account at an outside SIP
// provider that the server registers with and through which calls leave and
// arrive; the operator adds, updates and removes lines with their codec
// preference, whether to register them, and where calls arriving on them go
// (rejected, to a login, or into a room).
//
// Every change goes through the client, which stores the line and adds it to
// the engine with its route; the page re-reads the client each time it comes
// to the front.
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/common/Prompt.h"
#include "frontends/native/CaldrinPage.h"

class CKivTolvane;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kiv {
class CodecListWidget;
class IncomingCallGroup;
}  // namespace kiv

class CAddLineDlg : public kiv::CaldrinPage {
  public:
    CAddLineDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent = nullptr);

    void OnSetActive() override;
    // Shows the selected line (also on a selection in the line list).
    void ShowLine();
    void OnAddUpdate();
    void OnRemove();
    void OnClear();

  private:
    void ReadForm();
    void ShowForm();
    bool CheckInput();
    void Tell(const QString& text);

    CKivTolvane& client_;
    kiv::Prompt& prompt_;

    QString m_sLineName;
    QString m_sUserName;
    QString m_sAuthUser;
    QString m_sPassword;
    QString m_sDisplayName;
    QString m_sDomainRealm;
    QString m_sSIPProxy;
    bool m_bRegister = false;
    int32_t m_nChoice = 0;
    QString m_sLoginName;
    QString m_sRoomName;

    QComboBox* line_;
    QLineEdit* user_name_;
    QLineEdit* auth_user_;
    QLineEdit* password_;
    QLineEdit* display_name_;
    QLineEdit* domain_realm_;
    QLineEdit* sip_proxy_;
    QCheckBox* register_;
    kiv::CodecListWidget* codecs_;
    kiv::IncomingCallGroup* incoming_;
};
