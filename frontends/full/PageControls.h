// Small helpers the Project pages share: controls named for the tests,
// combo lists that are refilled from the engine client, and radio buttons
// of one group that may all be unchecked.
//
// An editable combo keeps what the operator typed apart from its list:
// refilling the list never changes the typed text, and a list entry counts
// as selected only while the typed text still reads as that entry.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QWidget;

namespace kiv {

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// An editable combo box whose typed text is not added to its list.
QComboBox* EditableCombo(const char* name, QWidget* parent);
// A drop-down list (not editable).
QComboBox* DropDownList(const char* name, QWidget* parent);

// Replaces the combo's list with names (sorted when asked), keeping the typed
// text of an editable combo; nothing is selected afterwards. These list
// changes raise no signal of the combo.
void FillList(QComboBox* combo, const QStringList& names, bool sorted);
// Appends one name to the list (at its sorted place when asked), keeping the
// selection and the typed text.
void AppendToList(QComboBox* combo, const QString& name, bool sorted);
// Selects the first entry when the list has any.
void SelectFirst(QComboBox* combo);
// Selects the entry that equals text exactly; none when there is none.
// True when one was found.
bool SelectText(QComboBox* combo, const QString& text);
// The selected entry's text; empty when nothing is selected (for an editable
// combo also when the typed text differs from it).
QString SelectedText(const QComboBox* combo);
// The index of the entry equal to text, letter case ignored; -1 without one.
int FindIgnoringCase(const QComboBox* combo, const QString& text);
// Sets the typed text of an editable combo without touching its list.
void SetTypedText(QComboBox* combo, const QString& text);

// Checks one button of an exclusive group (null: none checked).
void CheckOnly(QButtonGroup* group, QAbstractButton* button);

}  // namespace kiv
