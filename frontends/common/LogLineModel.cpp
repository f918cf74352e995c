#include "frontends/common/LogLineModel.h"

#include <algorithm>

namespace kiv {

LogLineModel::LogLineModel(size_t max_lines, QObject* parent)
    : QAbstractListModel(parent), max_lines_(max_lines > 0 ? max_lines : 1) {}

void LogLineModel::Append(const QStringList& lines) {
    if (lines.isEmpty()) return;
    // Of a batch longer than the limit only its newest lines can stay.
    const size_t incoming = std::min(static_cast<size_t>(lines.size()), max_lines_);
    const qsizetype first_kept = lines.size() - static_cast<qsizetype>(incoming);
    const size_t overflow =
        lines_.size() + incoming > max_lines_ ? lines_.size() + incoming - max_lines_ : 0;
    if (overflow > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(overflow) - 1);
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(overflow));
        endRemoveRows();
    }
    const int first = static_cast<int>(lines_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(incoming) - 1);
    for (qsizetype i = first_kept; i < lines.size(); ++i) lines_.push_back(lines[i]);
    endInsertRows();
}

void LogLineModel::Clear() {
    beginResetModel();
    std::deque<QString>().swap(lines_);
    endResetModel();
}

int LogLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= lines_.size()) {
        return QVariant();
    }
    const QString& line = lines_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole: {
            if (!line.contains(u'\n') && !line.contains(u'\r')) return line;
            QString shown = line;
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            shown.replace(u'\r', u'\n');
            shown.replace(u'\n', QStringLiteral(" \u21b5 "));
            return shown;
        }
        case Qt::ToolTipRole:
        case Qt::UserRole:
            return line;
        default:
            return QVariant();
    }
}

}  // namespace kiv
