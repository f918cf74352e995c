// kiv::Prompt: the message boxes of the programs, behind an interface.
//
// Page logic asks through a Prompt, so it runs in tests without a display: the
// programs hand their pages a QMessageBox prompt (MessageBoxPrompt), tests a
// prompt that records every box and answers from a script.
#pragma once

#include <QString>

namespace kiv {

enum class PromptIcon {
    kNone,
    kInformation,
    kWarning,  // the exclamation mark
    kError,
    kQuestion,
};

enum class PromptButtons {
    kOk,
    kYesNo,
};

enum class PromptAnswer {
    kOk,
    kYes,
    kNo,
};

class Prompt {
  public:
    virtual ~Prompt() = default;

    // Shows one box and waits for the operator's answer.
    virtual PromptAnswer Show(const QString& text, const QString& caption, PromptIcon icon,
                              PromptButtons buttons) = 0;

    // A box with an OK button.
    void Tell(const QString& text, const QString& caption = QString(),
              PromptIcon icon = PromptIcon::kNone) {
        Show(text, caption, icon, PromptButtons::kOk);
    }
    // A Yes/No question; true for Yes.
    bool Ask(const QString& text, const QString& caption = QString(),
             PromptIcon icon = PromptIcon::kQuestion) {
        return Show(text, caption, icon, PromptButtons::kYesNo) == PromptAnswer::kYes;
    }
};

}  // namespace kiv
