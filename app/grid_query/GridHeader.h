#pragma once

#include <QHeaderView>

// A grid's headings: sized by the text as it is drawn. Qt sizes a heading as
// if it were bold (a highlighted heading is drawn so); the grid never
// highlights its headings, and measuring in bold loaded the bold face of the
// grid's CJK font, some 2 MB of its file, for no text that is ever drawn.
class GridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit GridHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
