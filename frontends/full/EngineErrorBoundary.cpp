#include "frontends/full/EngineErrorBoundary.h"

#include <exception>

#include "frontends/full/KivServerCOM.h"

namespace kiv {

bool RunGuarded(Prompt& prompt, const std::function<void()>& action) {
    const QString caption = QStringLiteral("Error");
    try {
        action();
        return true;
    } catch (const FrontEndError& error) {
        prompt.Tell(error.Text(), caption, PromptIcon::kError);
    } catch (const std::exception& error) {
        prompt.Tell(QString::fromUtf8(error.what()), caption, PromptIcon::kError);
    } catch (...) {
        prompt.Tell(QStringLiteral("Unexpected error"), caption, PromptIcon::kError);
    }
    return false;
}

}  // namespace kiv
