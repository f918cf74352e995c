// What the main window asks of the page on a tab: OnSetActive runs when the
// operator clicks the tab bar while the page is the active one (also on a
// click on the tab that is already active), so the page can re-read what it
// shows from the engine client.
#pragma once

namespace kiv {

class ProjectPage {
  public:
    virtual void OnSetActive() = 0;

  protected:
    ~ProjectPage() = default;
};

}  // namespace kiv
