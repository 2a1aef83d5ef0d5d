// Row drawing for a fixed-pitch list: background or highlight, the text 2 pixels in, a focus frame.
#include "dialogs/ListRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {
// The text starts this far from the row's left edge.
constexpr int TextIndent = 2;
}  // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight(rowHeight)
{
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    // A list box keeps its selection highlighted also while another window has the focus.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& colours = option.palette;
    painter->save();
    painter->fillRect(option.rect, colours.color(QPalette::Active,
                                                 selected ? QPalette::Highlight : QPalette::Base));
    painter->setFont(option.font);
    painter->setPen(
        colours.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
    // One line, "&" drawn as itself, no tab expansion; what does not fit is cut off at the edge.
    const QRect textArea = option.rect.adjusted(TextIndent, 0, 0, 0);
    painter->setClipRect(option.rect);
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor =
            colours.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
}
