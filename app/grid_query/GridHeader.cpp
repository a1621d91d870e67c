/*
 * Sizes each heading from its text in the header's own font and style, using Qt's own measure only
 * while sections may be highlighted; the constructor turns highlighting off for every instance.
 */
#include "GridHeader.h"

#include <QStyleOptionHeader>

GridHeader::GridHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setHighlightSections(false);
}

QSize GridHeader::sectionSizeFromContents(int logicalIndex) const
{
    // A size the model gives through SizeHintRole still wins over the measured one.
    if (!model() || highlightSections())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    const QVariant hint = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    option.fontMetrics = fontMetrics();
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}
