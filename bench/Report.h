#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What the benchmark program tells: one Figure per thing measured, printed as
// one markdown table at the end; progress and failures on stderr, each line
// headed "varnok-bench:". Nothing here measures or touches a window.

// One row of the table. `ours` and `reference` are milliseconds, or bytes when
// `isMemory`; a reference of -1 means there is none to compare with, and an
// empty `met` that the figure has no target.
struct Figure {
    Figure(QString what_, QString size_) : what(std::move(what_)), size(std::move(size_)) {}
    QString what;
    QString size;
    double ours = 0;          // ms, or bytes for memory
    double reference = -1;    // the same unit; -1 when there is none
    QString referenceTool;
    QString target;
    std::optional<bool> met;
    QString memory;
    bool isMemory = false;
};

// 1234567 as "1,234,567".
QString Thousands(qint64 n);

// Writes the table to stdout and, when `markdownFile` is not empty, the same
// table to that file (replacing it).
void Print(const std::vector<Figure> &figures, const QString &markdownFile);

// One line on stderr saying what is being measured now.
void Progress(const QString &text);

// Says why on stderr and ends the program with exit status 1.
[[noreturn]] void Fail(const QString &why);
