// kiv::CaldrinPage: what the pages of the native program's property sheet
// share.
//
// A page is a widget in the sheet's tab area. Its controls carry the object
// name "id" and their control number ("id1048"), so tests and tools find them
// the same way on every page. Each page reads its form into its members and
// shows its members in the form explicitly; a number box whose text is not an
// integer says so and stops the read there, the members read before it keeping
// their new values.
//
// OnSetActive runs each time the page's tab comes to the front (and once for
// every page when the sheet is made), as the pages re-read the client then.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

#include "frontends/common/FieldRules.h"
#include "frontends/common/Prompt.h"

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace kiv {

class CodecListWidget;

// The object name of a control: "id" and its number.
QString ControlId(int id);
// The caption of the pages' message boxes.
QString MessageCaption();
// The pages' font: Verdana 10 (fontconfig stands in another face when the
// system has no Verdana).
QFont PageFont();

// The entry equal to the name, letter case ignored; -1 when none is.
int FindName(const QComboBox* combo, const QString& name);
// Empties the combo box and fills it with the names (sorted without regard to
// letter case when asked), selecting the first entry when there is one.
void FillNames(QComboBox* combo, QStringList names, bool sorted);
// Adds a name to a sorted combo box at its place.
void InsertSorted(QComboBox* combo, const QString& name);
// The text of a number box as an integer; otherwise "Please enter an
// integer." and false, the value left as it was.
bool ReadInteger(const QLineEdit* edit, int32_t& value, Prompt& prompt);
// An editable combo box whose typed text stays as typed: no completion and
// no entry added on Return.
void TypedNames(QComboBox* combo);
// Names the codec lists' controls by their numbers on a page.
void NameCodecControls(CodecListWidget* codecs, int enabled, int disabled, int disable_button,
                       int enable_button);

class CaldrinPage : public QWidget {
  public:
    using QWidget::QWidget;
    // The page's tab came to the front.
    virtual void OnSetActive() {}
};

}  // namespace kiv
