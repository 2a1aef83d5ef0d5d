// Draws a list's rows as a plain owner-drawn list box does: fixed height, one line, cut at the
// edge.
#pragma once

#include <QStyledItemDelegate>

class ListRowDelegate : public QStyledItemDelegate {
public:
    ListRowDelegate(int rowHeight, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int rowHeight;
};
