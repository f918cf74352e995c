#include "frontends/full/PageControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace kiv {

QComboBox* EditableCombo(const char* name, QWidget* parent) {
    auto* combo = Named(new QComboBox(parent), name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    return combo;
}

QComboBox* DropDownList(const char* name, QWidget* parent) {
    return Named(new QComboBox(parent), name);
}

namespace {

// Runs a list change with the typed text kept as it was, without signals.
template <class F>
void KeepingTypedText(QComboBox* combo, F change) {
    // A list refilled by the page is not the operator's change of the name.
    const QSignalBlocker quiet(combo);
    const bool editable = combo->isEditable();
    const QString typed = combo->currentText();
    change();
    if (editable && combo->currentText() != typed) combo->setEditText(typed);
}

}  // namespace

void FillList(QComboBox* combo, const QStringList& names, bool sorted) {
    QStringList items = names;
    if (sorted) items.sort(Qt::CaseInsensitive);
    KeepingTypedText(combo, [&] {
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(-1);
    });
}

void AppendToList(QComboBox* combo, const QString& name, bool sorted) {
    KeepingTypedText(combo, [&] {
        const int current = combo->currentIndex();
        const QString currentName = current >= 0 ? combo->itemText(current) : QString();
        int at = combo->count();
        if (sorted) {
            at = 0;
            while (at < combo->count() &&
                   QString::compare(combo->itemText(at), name, Qt::CaseInsensitive) <= 0) {
                ++at;
            }
        }
        combo->insertItem(at, name);
        if (current < 0) {
            combo->setCurrentIndex(-1);
        } else {
            combo->setCurrentIndex(
                combo->findText(currentName, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        }
    });
}

void SelectFirst(QComboBox* combo) {
    if (combo->count() > 0) combo->setCurrentIndex(0);
}

bool SelectText(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0 && combo->isEditable()) {
        // Deselect without losing what the operator typed.
        KeepingTypedText(combo, [&] { combo->setCurrentIndex(-1); });
        return false;
    }
    combo->setCurrentIndex(index);
    return index >= 0;
}

QString SelectedText(const QComboBox* combo) {
    const int index = combo->currentIndex();
    if (index < 0) return QString();
    const QString item = combo->itemText(index);
    if (combo->isEditable() && combo->currentText() != item) return QString();
    return item;
}

int FindIgnoringCase(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i) {
        if (QString::compare(combo->itemText(i), text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

void SetTypedText(QComboBox* combo, const QString& text) {
    combo->setEditText(text);
}

void CheckOnly(QButtonGroup* group, QAbstractButton* button) {
    group->setExclusive(false);
    for (QAbstractButton* other : group->buttons()) other->setChecked(other == button);
    group->setExclusive(true);
}

}  // namespace kiv
