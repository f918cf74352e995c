// Project as an operator program of the end-to-end scenarios: its main
// window (TMainForm, as its main makes it) with a scripted prompt and the
// delivered sample data.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/LogPage.h"
#include "frontends/full/MainForm.h"
#include "frontends/reduced/TolvaneSetup.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/support/OperatorProgram.h"

namespace kiv::test {

class ProjectProgram : public OperatorProgram {
  public:
    explicit ProjectProgram(OperatorFolders&) {}
    ~ProjectProgram() override { Close(); }

    static constexpr const char* kName = "Project";
    std::string Name() const override { return kName; }
    void Open() override {
        Close();
        ProjectSetup setup = Setup();
        setup.prompt = &prompt_;
        setup.sample_data_path = SampleDataPath();
        window_ = std::make_unique<TMainForm>(std::move(setup));
        window_->show();
    }
    void Close() override {
        if (window_) window_->close();
        window_.reset();
    }
    QWidget* Window() override { return window_.get(); }
    // The boxes the window has shown, and the answers it will get.
    ScriptedPrompt& Prompts() { return prompt_; }
    void Start(const QString& ip, int32_t port) override {
        Show(TMainForm::kGeneral);
        Find<QLineEdit>("EditListenIP")->setText(ip);
        Find<QLineEdit>("EditListenPort")->setText(QString::number(port));
        QTest::mouseClick(Find<QPushButton>("btnStartTolvane"), Qt::LeftButton);
    }
    QString Status() override { return Find<QLabel>("LabelServerStatus")->text(); }
    int TotalUsers() override { return TrailingNumber(Find<QLabel>("LabelTotalUsers")->text()); }
    int TotalCalls() override { return TrailingNumber(Find<QLabel>("LabelTotalCalls")->text()); }
    QStringList StatusLog() override { return Lines(window_->StatusLogPage()); }
    QStringList ErrorLog() override { return Lines(window_->ErrorLogPage()); }
    QString RegisteredLine(const QString& login) const override {
        return login + " registered successfully";
    }
    QString RefusedLine(const QString& login) const override {
        return login + " failed to register";
    }
    bool AddLogin(const QString& login, const QString& password, bool blocked) override {
        const int page = TMainForm::kLogin;
        Show(page);
        QWidget* form = window_->Tabs()->widget(window_->TabIndex(page));
        QComboBox* logins = form->findChild<QComboBox*>("ComboLogin");
        QLineEdit* edit = form->findChild<QLineEdit*>("EditPassword");
        QCheckBox* block = form->findChild<QCheckBox*>("CheckBoxBlockAccount");
        QPushButton* add = form->findChild<QPushButton*>("btnAddLogin");
        if (!logins || !edit || !block || !add) return false;
        logins->lineEdit()->clear();
        QTest::keyClicks(logins->lineEdit(), login);
        edit->setText(password);
        block->setChecked(blocked);
        prompt_.boxes.clear();
        QTest::mouseClick(add, Qt::LeftButton);
        const bool added =
            !prompt_.boxes.empty() && prompt_.boxes.back().text == "Login added successfully.";
        if (!added) ADD_FAILURE() << prompt_.Texts().join('\n').toStdString();
        return added;
    }
    bool HasLogin(const QString& login) override {
        QStringList logins;
        window_->Client()->GetUserAll(logins);
        return logins.contains(login);
    }
    bool AddRoom(const QString& name, const QString& number) override {
        Show(TMainForm::kRoom);
        QComboBox* names = Find<QComboBox>("ComboRoomName");
        QLineEdit* edit = Find<QLineEdit>("EditRoomNo");
        QPushButton* add = Find<QPushButton>("btnAddRoom");
        if (!names || !edit || !add) return false;
        names->lineEdit()->clear();
        QTest::keyClicks(names->lineEdit(), name);
        edit->setText(number);
        return ClickAndExpect(add, "Room added successfully.");
    }
    // The hold music file on the General page, typed before Start (the
    // full program plays it to parked calls too).
    void SetHoldMusic(const QString& path) { Find<QLineEdit>("EditPlayWaveHold")->setText(path); }
    // A pick-up group made on the Call PickUp page: its name typed, each
    // member chosen from the page's login list and added, then the group
    // added; true when the page reports success.
    bool AddPickUpGroup(const QString& name, const QStringList& members) {
        const int page = TMainForm::kCallPickUp;
        if (window_->TabIndex(page) < 0) return false;
        Show(page);
        QComboBox* names = Find<QComboBox>("CombopickupGroup");
        QComboBox* logins = Find<QComboBox>("comboLogin");
        QPushButton* member = Find<QPushButton>("BTN_ADD_MEMBER");
        QPushButton* add = Find<QPushButton>("BTN_ADD");
        if (!names || !logins || !member || !add) return false;
        names->lineEdit()->clear();
        QTest::keyClicks(names->lineEdit(), name);
        for (const QString& login : members) {
            const int index = logins->findText(login);
            if (index < 0) {
                ADD_FAILURE() << "the page lists no login " << login.toStdString();
                return false;
            }
            logins->setCurrentIndex(index);
            QTest::mouseClick(member, Qt::LeftButton);
        }
        return ClickAndExpect(add, "PickUp Group created successfully\"");
    }

  protected:
    // The setup the program's main hands its window.
    virtual ProjectSetup Setup() const { return ProjectSetup(); }

  private:
    template <class W>
    W* Find(const char* name) {
        W* widget = window_->findChild<W*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no " << name;
        return widget;
    }
    void Show(int page) {
        window_->Tabs()->setCurrentIndex(window_->TabIndex(page));
        window_->OnMainTab_Click();
    }
    // Clicks a page's button; true when the last message it shows is text.
    bool ClickAndExpect(QPushButton* button, const QString& text) {
        prompt_.boxes.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        const bool shown = !prompt_.boxes.empty() && prompt_.boxes.back().text == text;
        if (!shown) ADD_FAILURE() << prompt_.Texts().join('\n').toStdString();
        return shown;
    }
    static QStringList Lines(LogPage* page) {
        page->Flush();
        QStringList out;
        for (size_t i = 0; i < page->Model()->LineCount(); ++i) out.append(page->Model()->Line(i));
        return out;
    }

    ScriptedPrompt prompt_;
    std::unique_ptr<TMainForm> window_;
};

// Tolvane: the same window with the reduced edition its main gives it.
class TolvaneProgram : public ProjectProgram {
  public:
    using ProjectProgram::ProjectProgram;
    static constexpr const char* kName = "Tolvane";
    std::string Name() const override { return kName; }
    // The reduced edition's short status texts.
    QString RunningText() const override { return "SERVER STARTED."; }

  protected:
    ProjectSetup Setup() const override { return TolvaneSetup(); }
};

}  // namespace kiv::test
