#pragma once

// The school's grading rules the program applies itself. The schema files
// keep the same pass mark in their views (Q_score, score_totals_fresh) and
// the triggers that keep each student's sums.
namespace Grading {

// A score of at least this passes: its credits count as earned.
constexpr double PassMark = 60;

inline bool Passed(double score)
{
    return score >= PassMark;
}

} // namespace Grading
