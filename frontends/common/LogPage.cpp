#include "frontends/common/LogPage.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "frontends/common/LogLineModel.h"

namespace kiv {

LogPageOptions FullStatusLogOptions() {
    return LogPageOptions{QStringLiteral("ListStatus"), QStringLiteral("btnClear"),
                          QStringLiteral("Status Log"), false, 100000};
}

LogPageOptions FullErrorLogOptions() {
    return LogPageOptions{QStringLiteral("ListErrors"), QStringLiteral("btnClear"),
                          QStringLiteral("Error Log"), false, 100000};
}

LogPageOptions NativeErrorLogOptions() {
    return LogPageOptions{QStringLiteral("1064"), QStringLiteral("1011"),
                          QStringLiteral("Error log"), true, 100000};
}

LogPageOptions NativeStatusLogOptions() {
    return LogPageOptions{QStringLiteral("1099"), QStringLiteral("1011"),
                          QStringLiteral("Status log"), true, 100000};
}

LogPage::LogPage(const LogPageOptions& options, QWidget* parent)
    : QWidget(parent),
      options_(options),
      model_(new LogLineModel(options.max_lines, this)),
      list_(new QListView(this)),
      clear_(new QPushButton(QStringLiteral("Clear"), this)),
      flush_timer_(new QTimer(this)),
      title_timer_(new QTimer(this)) {
    list_->setObjectName(options_.list_name);
    clear_->setObjectName(options_.clear_button_name);
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(clear_);
    layout->addLayout(row);

    connect(clear_, &QPushButton::clicked, this, &LogPage::ClearLines);

    // Following: the view is at the bottom when the operator leaves it
    // there, and a view that follows goes to the new bottom whenever lines
    // make the list longer.
    QScrollBar* bar = list_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { following_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following_) bar->setValue(maximum);
    });

    flush_timer_->setSingleShot(true);
    connect(flush_timer_, &QTimer::timeout, this, &LogPage::Flush);
    title_timer_->setSingleShot(true);
    connect(title_timer_, &QTimer::timeout, this, &LogPage::ShowTitle);
    shown_title_ = Title();
}

QString LogPage::Title() const {
    const size_t count = model_->LineCount();
    if (count == 0 && !options_.count_when_empty) return options_.title;
    return QStringLiteral("%1 (%2)").arg(options_.title).arg(count);
}

size_t LogPage::LineCount() const {
    return model_->LineCount();
}

void LogPage::BindTab(QTabWidget* tabs) {
    tabs_ = tabs;
    if (tabs_) {
        const int index = tabs_->indexOf(this);
        if (index >= 0) tabs_->setTabText(index, shown_title_);
    }
}

void LogPage::AddLine(const QString& line) {
    pending_.append(line);
    if (flush_queued_) return;
    flush_queued_ = true;
    // The next turn of the event loop, or the end of the interval when a
    // batch was shown less than an interval ago.
    const qint64 since = flushed_at_.isValid() ? flushed_at_.elapsed() : options_.flush_interval_ms;
    if (since >= options_.flush_interval_ms) {
        QMetaObject::invokeMethod(this, &LogPage::Flush, Qt::QueuedConnection);
    } else {
        flush_timer_->start(static_cast<int>(options_.flush_interval_ms - since));
    }
}

void LogPage::Flush() {
    flush_queued_ = false;
    flush_timer_->stop();
    if (pending_.isEmpty()) return;
    flushed_at_.start();
    QStringList batch;
    batch.swap(pending_);
    // A view the operator scrolled up keeps showing the same lines when the
    // oldest ones make room for the batch.
    const size_t kept = model_->LineCount();
    const size_t incoming = static_cast<size_t>(batch.size());
    const size_t dropped =
        kept + incoming > model_->MaxLines() ? kept + incoming - model_->MaxLines() : 0;
    const QModelIndex top = following_ ? QModelIndex() : list_->indexAt(QPoint(1, 1));
    model_->Append(batch);
    if (top.isValid()) {
        const int row = top.row() - static_cast<int>(dropped);
        if (row >= 0) list_->scrollTo(model_->index(row), QAbstractItemView::PositionAtTop);
    }
    UpdateTitle();
}

void LogPage::ClearLines() {
    pending_.clear();
    model_->Clear();
    following_ = true;
    // The operator's own action shows at once.
    title_timer_->stop();
    ShowTitle();
}

void LogPage::UpdateTitle() {
    if (Title() == shown_title_) {
        title_timer_->stop();
        return;
    }
    if (title_timer_->isActive()) return;
    const qint64 since = shown_at_.isValid() ? shown_at_.elapsed() : options_.title_interval_ms;
    if (since >= options_.title_interval_ms) {
        ShowTitle();
    } else {
        title_timer_->start(static_cast<int>(options_.title_interval_ms - since));
    }
}

void LogPage::ShowTitle() {
    shown_at_.start();
    const QString title = Title();
    if (title == shown_title_) return;
    shown_title_ = title;
    if (tabs_) {
        const int index = tabs_->indexOf(this);
        if (index >= 0) {
            tabs_->setTabText(index, title);
            tabs_->setTabToolTip(index, title);
        }
    }
    emit titleChanged(title);
}

}  // namespace kiv
