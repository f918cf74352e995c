// kiv::CodecListWidget: the pair of codec lists that the Login, Line and
// Direct Proxy pages share.
//
// Two lists of display names, enabled and disabled, and two buttons between
// them: ">>" moves the selected enabled codec to the end of the disabled list,
// "<<" the selected disabled codec to the end of the enabled list. The
// enabled list from top to bottom is the codec preference, and its digits are
// the codec list string sent to the engine.
//
// What differs between the programs is given as options: the control names,
// the captions, whether a press without a selection shows a message (the full
// program) or does nothing (the native one), and the order that Clear puts the
// five codecs in.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "frontends/common/Prompt.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kiv {

struct CodecListOptions {
    QString enabled_list_name;
    QString disabled_list_name;
    QString disable_button_name;  // ">>"
    QString enable_button_name;   // "<<"
    QString enabled_caption;
    QString disabled_caption;
    // Shown when a button is pressed with codecs in its list but none
    // selected; empty: such a press does nothing.
    QString no_selection_message;
    QString message_caption;
    PromptIcon message_icon = PromptIcon::kNone;
    // The enabled list when the widget is made and after Clear, as digits;
    // the codecs it leaves out stand in the disabled list in digit order.
    QString initial_order;
    QString clear_order;
};

// The full and reduced programs' pages.
CodecListOptions FullCodecListOptions();
// The native program's pages.
CodecListOptions NativeCodecListOptions();

class CodecListWidget : public QWidget {
    Q_OBJECT

  public:
    // prompt: for the no-selection message; not owned, may be null when the
    // options have no message.
    CodecListWidget(const CodecListOptions& options, Prompt* prompt, QWidget* parent = nullptr);

    // Shows a stored codec list: its codecs enabled in its order, the others
    // disabled in digit order. Unknown characters and repeats are skipped.
    void ShowCodecList(const QString& codec_list);
    // The codec list string of the enabled list, top to bottom.
    QString CodecList() const;
    // The enabled list in the clear order, the rest disabled.
    void Clear();

    // The buttons' actions.
    void DisableSelected();
    void EnableSelected();

    QStringList EnabledNames() const;
    QStringList DisabledNames() const;
    QListWidget* EnabledList() const { return enabled_; }
    QListWidget* DisabledList() const { return disabled_; }
    QPushButton* DisableButton() const { return disable_button_; }
    QPushButton* EnableButton() const { return enable_button_; }

  private:
    void ShowOrder(const QString& codec_list);
    void Move(QListWidget* from, QListWidget* to);

    CodecListOptions options_;
    Prompt* prompt_;
    QListWidget* enabled_;
    QListWidget* disabled_;
    QPushButton* disable_button_;
    QPushButton* enable_button_;
};

}  // namespace kiv
