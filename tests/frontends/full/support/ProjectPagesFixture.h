// Project's configuration pages on the offscreen platform, over the fake
// engine made to hold users, lines and direct proxies: the window is made
// with its statistics timer stopped, the client is set up directly, and the
// test acts on the pages' widgets found by their object names.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <memory>

#include "frontends/full/GeneralForm.h"
#include "tests/frontends/full/support/EngineObjects.h"
#include "tests/frontends/full/support/ProjectWindowFixture.h"

namespace kiv::test {

class ProjectPagesTest : public ProjectWindowTest {
  protected:
    void SetUp() override {
        ProjectWindowTest::SetUp();
        Make().GeneralPage()->Timer()->stop();
    }

    TCaldrin& Client() { return *window_->Client(); }
    QWidget* Sheet(int index) { return window_->Tabs()->widget(index); }
    // Makes the tab active and refreshes it as a click on the tab bar does.
    void Show(int index) {
        window_->Tabs()->setCurrentIndex(index);
        window_->OnMainTab_Click();
    }

    QComboBox* Combo(const char* name, int page) { return Find<QComboBox>(name, Sheet(page)); }
    QListWidget* List(const char* name, int page) { return Find<QListWidget>(name, Sheet(page)); }
    QLineEdit* Edit(const char* name, int page) { return Find<QLineEdit>(name, Sheet(page)); }
    QRadioButton* Radio(const char* name, int page) {
        return Find<QRadioButton>(name, Sheet(page));
    }
    void Press(const char* button, int page) { Click(button, Sheet(page)); }

    static QStringList Items(const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
        return out;
    }
    static QStringList Items(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out.append(list->item(i)->text());
        return out;
    }
    // The operator types into an editable combo (the old text replaced).
    static void Type(QComboBox* combo, const QString& text) {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), text);
    }
    // The operator chooses an entry from a combo's list.
    static void Choose(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // The operator selects one entry of a list box.
    static void Select(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        list->clearSelection();
        found.first()->setSelected(true);
        list->setCurrentItem(found.first());
    }
    // The name of the checked radio of the group the button belongs to.
    static QString Checked(QRadioButton* member) {
        QAbstractButton* checked = member->group() ? member->group()->checkedButton() : nullptr;
        if (!checked) {
            for (QAbstractButton* b : member->parentWidget()->findChildren<QRadioButton*>()) {
                if (b->isChecked()) checked = b;
            }
        }
        return checked ? checked->objectName() : QString();
    }
    // The boxes shown since the last call.
    QStringList TakeBoxes() {
        QStringList texts = prompt_.Texts();
        prompt_.boxes.clear();
        return texts;
    }
    // Engine calls of the given methods since the last call, in order.
    QStringList TakeCalls(const QStringList& methods) {
        QStringList out;
        for (const FakeCall& call : engine_->calls) {
            const QString method = QString::fromStdString(call.method);
            if (methods.contains(method)) out.append(method + "(" + call.args.join(", ") + ")");
        }
        engine_->calls.clear();
        return out;
    }

    EngineObjects objects_{engine_.Get()};
};

}  // namespace kiv::test
