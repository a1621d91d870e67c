#pragma once

#include "db/ColumnText.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

// The filter language of the grid windows:
//
//   学号 like '*101*' and 班级 like '*计算机*'
//
// Terms are joined by "and"; a row is kept when every term matches. In a
// pattern "*" and "%" match any run of characters, "[c]" matches the single
// character c literally, and '' stands for one apostrophe. Matching ignores
// letter case and works on the text of a cell as it is shown.
class LikePattern {
public:
    explicit LikePattern(const QString &patternBody);   // throws DbError when malformed
    bool matches(QAnyStringView text) const;

    // A contains-text test (one piece of text between two wildcards) can
    // search a whole column's buffer at once, much quicker than row by row,
    // unless its text holds a character outside the basic plane.
    bool searchesColumn() const;
    // The rows of `column` from `firstRow` on that match, in order. Only when
    // searchesColumn().
    std::vector<int> matchingRows(const ColumnText &column, std::size_t firstRow = 0) const;

private:
    template <typename View>
    bool matchesIn(View text) const;

    std::vector<QString> segments_;   // literal runs between wildcards
    bool anchoredStart_ = true;
    bool anchoredEnd_ = true;
    std::vector<Qt::CaseSensitivity> sensitivity_;
};

struct FilterTerm {
    int column = -1;
    LikePattern pattern;
};

// Throws DbError when the text is malformed or names an unknown column.
std::vector<FilterTerm> ParseFilter(const QString &filter, const QStringList &columns);

// The pattern text that matches `text` literally, ready to stand between the
// quotes of a term: wildcards bracketed, apostrophes doubled.
QString FilterLiteral(const QString &text);
