// kiv::LogLineModel: the rows of a log page, light enough for a program that
// runs for months.
//
// Lines are kept in arrival order in a deque of QString and appended in
// batches (one model change per batch, not per line). At most a fixed number
// of lines is kept: when a batch would pass it, the oldest lines go first.
// A line is one row whatever it holds: line breaks inside it are shown as a
// return sign on the row, and the whole text is its tool tip and its
// Qt::UserRole value.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <deque>

namespace kiv {

class LogLineModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit LogLineModel(size_t max_lines, QObject* parent = nullptr);

    void Append(const QStringList& lines);
    void Clear();
    size_t MaxLines() const { return max_lines_; }
    // The whole text of a row.
    const QString& Line(size_t row) const { return lines_[row]; }
    size_t LineCount() const { return lines_.size(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    size_t max_lines_;
    std::deque<QString> lines_;
};

}  // namespace kiv
