#include "frontends/native/CaldrinPage.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "frontends/common/CodecListWidget.h"

namespace kiv {

QString ControlId(int id) {
    return QStringLiteral("id%1").arg(id);
}

QString MessageCaption() {
    return QStringLiteral("NerlowSIP");
}

QFont PageFont() {
    return QFont(QStringLiteral("Verdana"), 10);
}

int FindName(const QComboBox* combo, const QString& name) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

void FillNames(QComboBox* combo, QStringList names, bool sorted) {
    combo->clear();
    if (sorted) names.sort(Qt::CaseInsensitive);
    combo->addItems(names);
    combo->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void InsertSorted(QComboBox* combo, const QString& name) {
    int at = 0;
    while (at < combo->count() && combo->itemText(at).compare(name, Qt::CaseInsensitive) <= 0) {
        ++at;
    }
    combo->insertItem(at, name);
}

bool ReadInteger(const QLineEdit* edit, int32_t& value, Prompt& prompt) {
    bool ok = false;
    const int32_t read = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        prompt.Tell(QStringLiteral("Please enter an integer."), MessageCaption(),
                    PromptIcon::kWarning);
        return false;
    }
    value = read;
    return true;
}

void TypedNames(QComboBox* combo) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
}

void NameCodecControls(CodecListWidget* codecs, int enabled, int disabled, int disable_button,
                       int enable_button) {
    codecs->EnabledList()->setObjectName(ControlId(enabled));
    codecs->DisabledList()->setObjectName(ControlId(disabled));
    codecs->DisableButton()->setObjectName(ControlId(disable_button));
    codecs->EnableButton()->setObjectName(ControlId(enable_button));
}

}  // namespace kiv
