// CAddDirectProxyDlg: the "Direct Proxy(s)" page. A direct proxy is an
// outside SIP server reached at an address and port without registration; the
// operator adds, updates and removes them with their credentials, codec
// preference and where calls from them go (rejected, to a login, or into a
// room).
//
// The port box must hold an integer: otherwise the read of the form says so
// and stops, and every button's action stops with it, so nothing half-read is
// sent or removed.
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/common/Prompt.h"
#include "frontends/native/CaldrinPage.h"

class CKivTolvane;
class QComboBox;
class QLineEdit;

namespace kiv {
class CodecListWidget;
class IncomingCallGroup;
}  // namespace kiv

class CAddDirectProxyDlg : public kiv::CaldrinPage {
  public:
    static constexpr int32_t kDefaultPort = 5060;

    CAddDirectProxyDlg(CKivTolvane& client, kiv::Prompt& prompt, QWidget* parent = nullptr);

    void OnSetActive() override;
    // Shows the selected proxy (also on a selection in the proxy list).
    void ShowProxy();
    void OnAddUpdate();
    void OnRemove();
    void OnClear();

  private:
    // False when the port box does not hold an integer; the members read
    // before it keep their new values.
    bool ReadForm();
    void ShowForm();
    bool CheckInput();
    void Tell(const QString& text);

    CKivTolvane& client_;
    kiv::Prompt& prompt_;

    QString m_sAuthUser;
    QString m_sPassword;
    QString m_sDomainRealm;
    QString m_sProxyIP;
    int32_t m_nChoice = 0;
    int32_t m_nPort = kDefaultPort;
    QString m_sProxyName;
    QString m_sLoginName;
    QString m_sRoomName;

    QComboBox* proxy_;
    QLineEdit* auth_user_;
    QLineEdit* password_;
    QLineEdit* domain_realm_;
    QLineEdit* proxy_ip_;
    QLineEdit* port_;
    kiv::CodecListWidget* codecs_;
    kiv::IncomingCallGroup* incoming_;
};
