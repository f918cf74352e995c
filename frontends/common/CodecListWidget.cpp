#include "frontends/common/CodecListWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontends/common/CodecTable.h"

namespace kiv {

CodecListOptions FullCodecListOptions() {
    CodecListOptions o;
    o.enabled_list_name = QStringLiteral("ListBoxEnableCodecs");
    o.disabled_list_name = QStringLiteral("ListBoxDisableCodecs");
    o.disable_button_name = QStringLiteral("btnDisableCodec");
    o.enable_button_name = QStringLiteral("btnEnableCodec");
    o.enabled_caption = QStringLiteral("Enable Codecs");
    o.disabled_caption = QStringLiteral("Disable Codecs");
    o.no_selection_message = QStringLiteral("Please choose a codec first");
    o.initial_order = QString::fromLatin1(kCodecDigits);
    o.clear_order = QString::fromLatin1(kCodecDigits);
    return o;
}

CodecListOptions NativeCodecListOptions() {
    CodecListOptions o;
    o.enabled_list_name = QStringLiteral("1007");
    o.disabled_list_name = QStringLiteral("1006");
    o.disable_button_name = QStringLiteral("1009");
    o.enable_button_name = QStringLiteral("1008");
    o.enabled_caption = QStringLiteral("Enabled codecs:");
    o.disabled_caption = QStringLiteral("Disabled codecs:");
    o.initial_order = QString::fromLatin1(kCodecDigits);
    // Clear prefers mu-law, A-law, iLBC, GSM, G.729.
    o.clear_order = QStringLiteral("32104");
    return o;
}

CodecListWidget::CodecListWidget(const CodecListOptions& options, Prompt* prompt, QWidget* parent)
    : QWidget(parent),
      options_(options),
      prompt_(prompt),
      enabled_(new QListWidget(this)),
      disabled_(new QListWidget(this)),
      disable_button_(new QPushButton(QStringLiteral(">>"), this)),
      enable_button_(new QPushButton(QStringLiteral("<<"), this)) {
    enabled_->setObjectName(options_.enabled_list_name);
    disabled_->setObjectName(options_.disabled_list_name);
    disable_button_->setObjectName(options_.disable_button_name);
    enable_button_->setObjectName(options_.enable_button_name);
    for (QListWidget* list : {enabled_, disabled_}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
    }

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(options_.enabled_caption, this), 0, 0);
    layout->addWidget(new QLabel(options_.disabled_caption, this), 0, 2);
    layout->addWidget(enabled_, 1, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(disable_button_);
    buttons->addWidget(enable_button_);
    buttons->addStretch();
    layout->addLayout(buttons, 1, 1);
    layout->addWidget(disabled_, 1, 2);

    connect(disable_button_, &QPushButton::clicked, this, &CodecListWidget::DisableSelected);
    connect(enable_button_, &QPushButton::clicked, this, &CodecListWidget::EnableSelected);
    ShowOrder(options_.initial_order);
}

void CodecListWidget::ShowOrder(const QString& codec_list) {
    enabled_->clear();
    disabled_->clear();
    const QStringList chosen = CodecNames(codec_list);
    enabled_->addItems(chosen);
    for (const QString& name : CodecNames(QString::fromLatin1(kCodecDigits))) {
        if (!chosen.contains(name)) disabled_->addItem(name);
    }
}

void CodecListWidget::ShowCodecList(const QString& codec_list) {
    ShowOrder(codec_list);
}

QString CodecListWidget::CodecList() const {
    return kiv::CodecList(EnabledNames());
}

void CodecListWidget::Clear() {
    ShowOrder(options_.clear_order);
}

void CodecListWidget::DisableSelected() {
    Move(enabled_, disabled_);
}

void CodecListWidget::EnableSelected() {
    Move(disabled_, enabled_);
}

void CodecListWidget::Move(QListWidget* from, QListWidget* to) {
    if (from->count() == 0) return;
    const QList<QListWidgetItem*> selected = from->selectedItems();
    if (selected.isEmpty()) {
        if (!options_.no_selection_message.isEmpty() && prompt_) {
            prompt_->Tell(options_.no_selection_message, options_.message_caption,
                          options_.message_icon);
        }
        return;
    }
    QListWidgetItem* item = from->takeItem(from->row(selected.first()));
    to->addItem(item);
    // As in a plain list box, nothing stays selected after a move.
    for (QListWidget* list : {from, to}) {
        list->clearSelection();
        list->setCurrentItem(nullptr, QItemSelectionModel::Clear);
    }
}

QStringList CodecListWidget::EnabledNames() const {
    QStringList names;
    for (int i = 0; i < enabled_->count(); ++i) names.append(enabled_->item(i)->text());
    return names;
}

QStringList CodecListWidget::DisabledNames() const {
    QStringList names;
    for (int i = 0; i < disabled_->count(); ++i) names.append(disabled_->item(i)->text());
    return names;
}

}  // namespace kiv
