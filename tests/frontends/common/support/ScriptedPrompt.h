// kiv::test::ScriptedPrompt: a prompt that records every box and answers from
// a script (queued answers first; then OK for an OK box and the standing
// answer, No unless set, for a Yes/No question).
#pragma once

#include <QStringList>
#include <deque>
#include <vector>

#include "frontends/common/Prompt.h"

namespace kiv::test {

struct PromptBox {
    QString text;
    QString caption;
    PromptIcon icon = PromptIcon::kNone;
    PromptButtons buttons = PromptButtons::kOk;
};

class ScriptedPrompt final : public Prompt {
  public:
    std::vector<PromptBox> boxes;
    std::deque<PromptAnswer> answers;
    PromptAnswer standing_answer = PromptAnswer::kNo;

    PromptAnswer Show(const QString& text, const QString& caption, PromptIcon icon,
                      PromptButtons buttons) override {
        boxes.push_back(PromptBox{text, caption, icon, buttons});
        if (!answers.empty()) {
            const PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == PromptButtons::kOk ? PromptAnswer::kOk : standing_answer;
    }

    QStringList Texts() const {
        QStringList out;
        for (const PromptBox& box : boxes) out.append(box.text);
        return out;
    }
};

}  // namespace kiv::test
