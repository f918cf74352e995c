// kiv::LogPage: a log page of the programs, a list of lines and a "Clear"
// button, whose tab title tells how many lines it holds.
//
// Lines come from engine events, often many in one turn of the event loop;
// they are collected and shown in one batch, at the next turn, or at the end
// of flush_interval_ms when a batch was shown less than that ago: a busy log
// is shown ten times a second rather than at every turn. The page keeps the
// newest 100,000 lines by default: an operator program runs for months, and a
// list without a bound would grow until the machine runs out of memory.
//
// The view follows new lines while it is at the bottom (as it is at first);
// once the operator scrolls up it stays on the lines shown, also while the
// oldest lines drop off, until it is back at the bottom.
//
// The title rule is the program's: the full program's pages read "Status Log
// (3)" with lines and "Status Log" when empty, the native program's read
// "Error log (3)" and "Error log (0)". A busy log would change its title with
// every batch, and each change repaints the window's tab bar: the title
// shown changes at most once in title_interval_ms (the latest count then
// shown at the end of the interval); Title() is always the current one.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListView;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kiv {

class LogLineModel;

struct LogPageOptions {
    QString list_name;
    QString clear_button_name;
    QString title;                  // "Status Log"
    bool count_when_empty = false;  // "Status Log (0)" rather than "Status Log"
    size_t max_lines = 100000;
    int title_interval_ms = 250;
    int flush_interval_ms = 100;
};

LogPageOptions FullStatusLogOptions();
LogPageOptions FullErrorLogOptions();
LogPageOptions NativeErrorLogOptions();
LogPageOptions NativeStatusLogOptions();

class LogPage : public QWidget {
    Q_OBJECT

  public:
    explicit LogPage(const LogPageOptions& options, QWidget* parent = nullptr);

    // The title for the lines shown now.
    QString Title() const;
    // Lines shown (lines added since the last batch come at its end).
    size_t LineCount() const;
    // Lines added and not yet shown.
    qsizetype PendingCount() const { return pending_.size(); }
    LogLineModel* Model() const { return model_; }
    QListView* List() const { return list_; }
    QPushButton* ClearButton() const { return clear_; }

    // Keeps the title of this page's tab in a tab widget.
    void BindTab(QTabWidget* tabs);
    // The title the tab shows now (it follows Title() within the interval).
    const QString& ShownTitle() const { return shown_title_; }
    // Whether the view follows new lines (it is at the bottom).
    bool Following() const { return following_; }

  public slots:
    // Adds one line: any text, the empty one included, is one row.
    void AddLine(const QString& line);
    // Shows the lines added so far now.
    void Flush();
    // Empties the list (the "Clear" button).
    void ClearLines();

  signals:
    void titleChanged(const QString& title);

  private:
    // Shows the current title now, or at the end of the interval when one
    // was shown less than an interval ago.
    void UpdateTitle();
    void ShowTitle();

    LogPageOptions options_;
    LogLineModel* model_;
    QListView* list_;
    QPushButton* clear_;
    QStringList pending_;
    bool flush_queued_ = false;
    QElapsedTimer flushed_at_;
    QTimer* flush_timer_;
    bool following_ = true;
    QString shown_title_;
    QElapsedTimer shown_at_;
    QTimer* title_timer_;
    QPointer<QTabWidget> tabs_;
};

}  // namespace kiv
