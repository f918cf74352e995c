// kiv::GroupForm: what the Queue, Ring Group and Call PickUp pages of Project
// share. Each page edits named groups of logins: a name combo whose list
// holds the client's groups, a login list to pick agents from, the agent
// list that is sent as a whole when the group is added (the Add removes and
// re-creates the group), and for queues and ring groups a process mode and a
// process type (Free or Any).
//
// Modes and types go to the engine as the engine numbers them, by meaning,
// and a stored group is shown back through the same table; the position of a
// mode in the page's list is only where it is shown.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "frontends/full/ProjectPage.h"

class QButtonGroup;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class TCaldrin;

namespace kiv {

class Prompt;

// One process mode: its name in the page's list and the engine's number.
struct ProcessMode {
    const char* name;
    int32_t engine_value;
};

// The engine's process types.
inline constexpr int32_t kProcessTypeFree = 0;  // only agents in no call
inline constexpr int32_t kProcessTypeAny = 1;

struct GroupFormOptions {
    const char* form_name;
    // Controls.
    const char* name_combo;
    const char* mode_combo;  // null: the page has no mode or type
    const char* free_radio;
    const char* any_radio;
    const char* login_combo;
    const char* agent_list;
    const char* agent_add;
    const char* agent_remove;
    const char* agent_clear;
    const char* group_add;
    const char* group_remove;
    const char* group_clear;
    // Captions.
    const char* name_group_caption;  // may be null
    const char* type_group_caption;
    const char* agent_group_caption;
    QStringList help;
    std::vector<ProcessMode> modes;
    // Messages; an empty one is not shown.
    QString name_missing;
    QString mode_missing;
    QString type_missing;
    QString added;
    QString add_failed;
    QString removed;
    // A Remove of a name the client holds no group of; %1 is the name.
    QString not_found;
};

class GroupForm : public QWidget, public ProjectPage {
    Q_OBJECT

  public:
    // client and prompt are not owned and outlive the page.
    GroupForm(GroupFormOptions options, TCaldrin* client, Prompt* prompt,
              QWidget* parent = nullptr);

    // Refills the name and login lists (and the mode list), each with its
    // first entry selected; the first group's agents are not shown.
    void OnSetActive() override;

    // The engine's mode number for a position of the mode list; -1 for none.
    int32_t GetProcessMood() const;
    // The engine's type number of the checked radio; -1 with none checked.
    int32_t GetModeType() const;

  public slots:
    void NameChange();
    void AddGroupClick();
    void RemoveGroupClick();
    void ClearGroupClick();
    void AddAgentClick();
    void RemoveAgentClick();
    void ClearAgentClick();

  protected:
    // The client's operations of the page's kind of group.
    virtual void GroupList(QStringList& names) = 0;
    // False for a group the client does not know.
    virtual bool GroupDetails(const QString& name, int32_t& mode, int32_t& type,
                              QStringList& agents) = 0;
    virtual void RemoveGroup(const QString& name) = 0;
    virtual bool AddGroup(const QString& name) = 0;
    virtual void AddAgent(const QString& name, const QString& agent) = 0;
    virtual void SetProcessMode(const QString& name, int32_t mode, int32_t type) = 0;
    // What the top "Clear" does.
    virtual void ClearPage() = 0;

    bool HasModes() const { return ComboMode != nullptr; }
    void ClearDlgContent();
    void Tell(const QString& text);

    TCaldrin* m_pNerlowSIP;

    QComboBox* ComboName;
    QComboBox* ComboMode = nullptr;
    QRadioButton* RadioFree = nullptr;
    QRadioButton* RadioAny = nullptr;
    QButtonGroup* TypeGroup = nullptr;
    QComboBox* ComboLogin;
    QListWidget* ListAgents;

  private:
    bool AddChecks();
    // Whether the client lists a group of this name.
    bool IsKnown(const QString& name);
    void ShowMode(int32_t mode, int32_t type);

    GroupFormOptions m_objOptions;
    Prompt* m_pPrompt;
    bool m_bFilling = false;
};

}  // namespace kiv
