// The native program's sheet in tests: its controls found by their numbers,
// clicks and typing through QTest on the real widgets, and the log pages'
// items read back.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "frontends/common/LogPage.h"
#include "frontends/native/CaldrinPage.h"
#include "frontends/native/NerlowServerAppDlg.h"
#include "tests/frontends/common/support/QtTestSupport.h"

namespace kiv::caldrin_test {

template <class T>
T* Control(QWidget* page, int id) {
    T* control = page ? page->findChild<T*>(ControlId(id)) : nullptr;
    if (!control) ADD_FAILURE() << "no control " << id;
    return control;
}

inline QStringList Items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
    return out;
}

inline QStringList Items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out.append(list->item(i)->text());
    return out;
}

// The items a log page shows, once the lines of this turn are in.
inline QStringList LogItems(LogPage* page) {
    page->Flush();
    QStringList out;
    const QAbstractItemModel* model = page->List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        out.append(model->data(model->index(row, 0)).toString());
    }
    return out;
}

// Brings the page's tab to the front (as the operator's click on the tab).
inline void ShowTab(CNerlowServerAppDlg& sheet, int tab) {
    sheet.Tabs()->setCurrentIndex(tab);
}

// Replaces the text of an edit or an editable combo box as typed keys do.
inline void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}
inline void Type(QComboBox* combo, const QString& text) {
    Type(combo->lineEdit(), text);
}

inline void Click(QWidget* page, int id) {
    if (QPushButton* button = Control<QPushButton>(page, id)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// Selects an entry of a list as the operator does.
inline void Pick(QComboBox* combo, const QString& name) {
    const int index = FindName(combo, name);
    ASSERT_GE(index, 0) << name.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

}  // namespace kiv::caldrin_test
