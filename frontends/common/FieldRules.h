// Rules the programs' pages put on what an edit takes, shared by the three
// programs so a field the pages call digits only behaves alike everywhere.
#pragma once

class QLineEdit;

namespace kiv {

// The edit takes digits only: a letter or any other character, typed or
// pasted, is not taken.
void DigitsOnly(QLineEdit* edit);

}  // namespace kiv
