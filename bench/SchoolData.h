#pragma once

#include <QString>

// A made-up school of any size, for the benchmarks: students with ten-digit
// numbers by year of entry (2019xxxxxx), Chinese names, classes and phone
// numbers; courses with credits 1 to 6; and scores 0 to 100 (some .5) over
// the semesters since each student's entry. Every score names an existing
// student and course, and no pair (学号, 课程编号) appears twice.
struct SchoolSize {
    int students = 100000;
    int courses = 1000;
    int scores = 2000000;
    // Rows of the audit trail, as years of imports leave them: the students'
    // and courses' imports, then imports of the scores again and again
    // (added, then changed), by three clerks, each import at one time.
    int audit = 0;
};

// Creates `path` (which must not exist) from the program's schema with one
// administrator account, then fills it in one transaction. Throws DbError,
// leaving no file behind, when the sizes do not fit (more scores than
// student-course pairs) or the file cannot be written.
void GenerateSchool(const QString &path, const SchoolSize &size, const QString &adminName,
                    const QString &adminPassword);
