#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Connection;
class QPrinter;
class QTextDocument;

// A student's transcript (成绩单): details, each semester's courses with
// credits, score and grade point and the semester's credit-weighted average,
// then the credits earned (scores of 60 or more) and the cumulative
// credit-weighted average. Grade points and semester averages are read from
// the two grade point views, so they are the figures the windows show.
struct Transcript {
    struct Course {
        QString number, name, credits, score, gradePoint;
    };
    struct Term {
        QString term;
        std::vector<Course> courses;
        QString average;   // as the view shows it
    };
    QString number, name, sex, className, grade;
    std::vector<Term> terms;
    QString creditsEarned;
    QString cumulativeAverage;   // two decimals, as the view shows a semester's
};

// One student by 学号, or every student of a 班级 (by 学号); empty when none.
std::vector<Transcript> StudentTranscript(const std::shared_ptr<Connection> &connection, const QString &number);
std::vector<Transcript> ClassTranscripts(const std::shared_ptr<Connection> &connection, const QString &className);

// The transcripts as one document, one student per page, headed by the
// school's name.
std::unique_ptr<QTextDocument> TranscriptDocument(const std::vector<Transcript> &transcripts, const QString &school);

// A4 portrait, as both the PDF and the printer use.
void SetUpPrinter(QPrinter &printer);

// Saves the transcripts as a PDF (the Chinese font embedded). Throws FileError.
void SaveTranscriptsPdf(const std::vector<Transcript> &transcripts, const QString &school, const QString &path);

// The school's name from the [school] section of varnok.ini ("" when none).
QString SchoolName(const QString &iniPath);
