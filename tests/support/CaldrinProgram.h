// Caldrin as an operator program of the end-to-end scenarios: its property
// sheet (CNerlowServerAppDlg, as its main makes it, with the message pump
// that brings the engine's events) with a scripted prompt and the delivered
// sample data. The sheet stores its settings in the fixture's XDG folders.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "frontends/common/QtMessagePump.h"
#include "frontends/native/KivTolvane.h"
#include "frontends/native/LogDlg.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/SheetFixture.h"
#include "tests/support/OperatorProgram.h"

namespace kiv::test {

class CaldrinProgram : public OperatorProgram {
  public:
    explicit CaldrinProgram(OperatorFolders&) : pump_(std::make_unique<QtMessagePump>()) {}
    ~CaldrinProgram() override { Close(); }

    static constexpr const char* kName = "Caldrin";
    std::string Name() const override { return kName; }
    void Open() override {
        Close();
        sheet_ = std::make_unique<CNerlowServerAppDlg>(ClassRegistryEngineCreator(), &prompt_,
                                                       SampleDataPath());
        sheet_->show();
    }
    void Close() override {
        if (sheet_) sheet_->close();
        sheet_.reset();
    }
    QWidget* Window() override { return sheet_.get(); }
    // The boxes the window has shown, and the answers it will get.
    ScriptedPrompt& Prompts() { return prompt_; }
    void Start(const QString& ip, int32_t port) override {
        caldrin_test::ShowTab(*sheet_, CNerlowServerAppDlg::kGeneral);
        caldrin_test::Control<QLineEdit>(General(), 1066)->setText(ip);
        caldrin_test::Control<QLineEdit>(General(), 1067)->setText(QString::number(port));
        caldrin_test::Click(General(), 1096);
    }
    QString Status() override { return caldrin_test::Control<QLabel>(General(), 1098)->text(); }
    int TotalUsers() override {
        return TrailingNumber(caldrin_test::Control<QLabel>(General(), 1101)->text());
    }
    int TotalCalls() override {
        return TrailingNumber(caldrin_test::Control<QLabel>(General(), 1100)->text());
    }
    QStringList StatusLog() override { return caldrin_test::LogItems(sheet_->StatusLog()); }
    QStringList ErrorLog() override { return caldrin_test::LogItems(sheet_->ErrorLog()); }
    QString RegisteredLine(const QString& login) const override {
        return login + " user success to register.";
    }
    QString RefusedLine(const QString& login) const override {
        return login + " user failed to register.";
    }
    bool AddLogin(const QString& login, const QString& password, bool blocked) override {
        caldrin_test::ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
        QWidget* page = sheet_->Tabs()->widget(CNerlowServerAppDlg::kLogin);
        caldrin_test::Type(caldrin_test::Control<QComboBox>(page, 1048), login);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1002), password);
        QCheckBox* block = caldrin_test::Control<QCheckBox>(page, 1010);
        if (!block) return false;
        // The operator blocks a login with the box of this text.
        EXPECT_EQ(block->text(), "Account blocked");
        block->setChecked(blocked);
        prompt_.boxes.clear();
        caldrin_test::Click(page, 1013);
        const bool added = !prompt_.boxes.empty() &&
                           prompt_.boxes.back().text == "Login added/updated successfully.";
        if (!added) ADD_FAILURE() << prompt_.Texts().join('\n').toStdString();
        return added;
    }
    bool HasLogin(const QString& login) override { return sheet_->Client().IsUserExist(login); }
    QString SampleRoom() const override { return "8888"; }

    // Where the " Incoming call settings" of a line or a direct proxy send a
    // call: rejected (no login), or to the login.
    struct IncomingCalls {
        QString login;
    };
    // The Line(s) page: a line with its account at the provider (the SIP
    // Proxy field as typed), registering when asked; true when the page
    // reports success.
    bool AddLine(const QString& name, const QString& user, const QString& password,
                 const QString& realm, const QString& proxy, const IncomingCalls& incoming,
                 bool reg) {
        caldrin_test::ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
        QWidget* page = sheet_->Tabs()->widget(CNerlowServerAppDlg::kLine);
        caldrin_test::Type(caldrin_test::Control<QComboBox>(page, 1050), name);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1012), user);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1016), user);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1013), password);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1018), QString());
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1017), realm);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1014), proxy);
        if (QCheckBox* box = caldrin_test::Control<QCheckBox>(page, 1023);
            box && box->isChecked() != reg) {
            box->click();
        }
        if (!Choose(page, {1048, 1033, 1036}, incoming)) return false;
        return ClickAndTold(page, 1027, "Line added/updated successfully.");
    }
    // The Status Log line of a line's registration at its provider.
    QString LineRegisteredLine(const QString& name) const {
        return "'" + name + "' line success to register.";
    }
    // The Direct Proxy(s) page: a proxy at the address and port, without
    // credentials; true when the page reports success.
    bool AddDirectProxy(const QString& name, const QString& realm, const QString& ip, int32_t port,
                        const IncomingCalls& incoming) {
        caldrin_test::ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
        QWidget* page = sheet_->Tabs()->widget(CNerlowServerAppDlg::kDirectProxy);
        caldrin_test::Type(caldrin_test::Control<QComboBox>(page, 1003), name);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1004), QString());
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1005), QString());
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1006), realm);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1007), ip);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1017), QString::number(port));
        if (!Choose(page, {1012, 1013, 1015}, incoming)) return false;
        return ClickAndTold(page, 1000, "Direct-Proxy added/updated successfully.");
    }
    // The Login(s) page: a login of the sample picked from the list, its
    // calls to numbers with the prefix sent on the line or proxy (route),
    // the prefix replaced by the dial prefix; the page's question whether to
    // update the login is answered Yes. True when the page reports success.
    bool RouteLogin(const QString& login, const QString& prefix, const QString& dial_prefix,
                    const QString& route) {
        caldrin_test::ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
        QWidget* page = sheet_->Tabs()->widget(CNerlowServerAppDlg::kLogin);
        QComboBox* logins = caldrin_test::Control<QComboBox>(page, 1048);
        QComboBox* routes = caldrin_test::Control<QComboBox>(page, 1073);
        if (!logins || !routes || FindName(logins, login) < 0 || FindName(routes, route) < 0) {
            ADD_FAILURE() << "no login " << login.toStdString() << " or route "
                          << route.toStdString() << " to pick";
            return false;
        }
        caldrin_test::Pick(logins, login);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1079), prefix);
        caldrin_test::Type(caldrin_test::Control<QLineEdit>(page, 1078), dial_prefix);
        caldrin_test::Pick(routes, route);
        prompt_.answers.push_back(PromptAnswer::kYes);
        const bool told = ClickAndTold(page, 1013, "Login added/updated successfully.");
        prompt_.answers.clear();
        return told;
    }

  private:
    QWidget* General() { return sheet_->Tabs()->widget(CNerlowServerAppDlg::kGeneral); }
    // The incoming-call group's reject and login buttons and login list.
    struct IncomingIds {
        int reject;
        int login;
        int login_list;
    };
    bool Choose(QWidget* page, const IncomingIds& ids, const IncomingCalls& incoming) {
        if (incoming.login.isEmpty()) {
            QRadioButton* reject = caldrin_test::Control<QRadioButton>(page, ids.reject);
            if (reject) reject->click();
            return reject != nullptr;
        }
        QComboBox* logins = caldrin_test::Control<QComboBox>(page, ids.login_list);
        QRadioButton* login = caldrin_test::Control<QRadioButton>(page, ids.login);
        if (!logins || !login || FindName(logins, incoming.login) < 0) {
            ADD_FAILURE() << "no login " << incoming.login.toStdString() << " to pick";
            return false;
        }
        logins->setCurrentIndex(FindName(logins, incoming.login));
        login->click();
        return true;
    }
    // Clicks the page's button; whether the last box the page showed has
    // the text.
    bool ClickAndTold(QWidget* page, int button, const QString& answer) {
        prompt_.boxes.clear();
        caldrin_test::Click(page, button);
        if (prompt_.boxes.empty() || prompt_.boxes.back().text != answer) {
            ADD_FAILURE() << "the page told: " << prompt_.Texts().join(" | ").toStdString();
            return false;
        }
        return true;
    }

    std::unique_ptr<QtMessagePump> pump_;
    ScriptedPrompt prompt_;
    std::unique_ptr<CNerlowServerAppDlg> sheet_;
};

}  // namespace kiv::test
