// kiv::MessageBoxPrompt: the programs' prompt, a modal QMessageBox over the
// given parent window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "frontends/common/Prompt.h"

namespace kiv {

class MessageBoxPrompt final : public Prompt {
  public:
    explicit MessageBoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}

    PromptAnswer Show(const QString& text, const QString& caption, PromptIcon icon,
                      PromptButtons buttons) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace kiv
