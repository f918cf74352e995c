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

  private:
    QWidget* General() { return sheet_->Tabs()->widget(CNerlowServerAppDlg::kGeneral); }

    std::unique_ptr<QtMessagePump> pump_;
    ScriptedPrompt prompt_;
    std::unique_ptr<CNerlowServerAppDlg> sheet_;
};

}  // namespace kiv::test
