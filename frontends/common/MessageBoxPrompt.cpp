#include "frontends/common/MessageBoxPrompt.h"

#include <QMessageBox>

namespace kiv {
namespace {

QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::kInformation:
            return QMessageBox::Information;
        case PromptIcon::kWarning:
            return QMessageBox::Warning;
        case PromptIcon::kError:
            return QMessageBox::Critical;
        case PromptIcon::kQuestion:
            return QMessageBox::Question;
        case PromptIcon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

PromptAnswer MessageBoxPrompt::Show(const QString& text, const QString& caption, PromptIcon icon,
                                    PromptButtons buttons) {
    const bool yes_no = buttons == PromptButtons::kYesNo;
    QMessageBox box(BoxIcon(icon), caption, text,
                    yes_no ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent_.data());
    box.setDefaultButton(yes_no ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = box.exec();
    if (!yes_no) return PromptAnswer::kOk;
    return answer == QMessageBox::Yes ? PromptAnswer::kYes : PromptAnswer::kNo;
}

}  // namespace kiv
