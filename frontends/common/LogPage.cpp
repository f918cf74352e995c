#include "frontends/common/LogPage.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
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
      clear_(new QPushButton(QStringLiteral("Clear"), this)) {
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
    last_title_ = Title();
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
        if (index >= 0) tabs_->setTabText(index, Title());
    }
}

void LogPage::AddLine(const QString& line) {
    pending_.append(line);
    if (!flush_queued_) {
        flush_queued_ = true;
        QMetaObject::invokeMethod(this, &LogPage::Flush, Qt::QueuedConnection);
    }
}

void LogPage::Flush() {
    flush_queued_ = false;
    if (pending_.isEmpty()) return;
    QStringList batch;
    batch.swap(pending_);
    model_->Append(batch);
    UpdateTitle();
}

void LogPage::ClearLines() {
    pending_.clear();
    model_->Clear();
    UpdateTitle();
}

void LogPage::UpdateTitle() {
    const QString title = Title();
    if (tabs_) {
        const int index = tabs_->indexOf(this);
        if (index >= 0) tabs_->setTabText(index, title);
    }
    if (title != last_title_) {
        last_title_ = title;
        emit titleChanged(title);
    }
}

}  // namespace kiv
