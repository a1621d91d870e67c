#pragma once

#include <QStringList>
#include <cstdio>

// The database tool's exchange commands, on the same code as the windows:
//
//   import students|courses|scores <file> <database> [--dry-run] [--update] [--sheet NAME]
//   export <table-or-view> <database> <file.xlsx|file.csv>
//   transcript <学号|班级> <database> <file.pdf>
//
// import reads the sheet NAME of a workbook, or the first sheet whose
// heading row (among its first rows) holds the table's required headings,
// and says which sheet and heading row it took.
//
// transcript prints one student's transcript, or, when no student has that
// 学号, every transcript of that 班级 (a year's at term end is one command per
// class), headed by the school's name from the varnok.ini beside the tool.
// It draws text, so it needs a QGuiApplication (offscreen will do).
//
// Each returns the process's exit code: 0 when everything went, 1 when a row
// was refused or the work failed (nothing is then written), 2 for a wrong
// command line.
namespace CommandLine {

int Import(const QStringList &args, std::FILE *out, std::FILE *err);
int Export(const QStringList &args, std::FILE *out, std::FILE *err);
int Transcripts(const QStringList &args, std::FILE *out, std::FILE *err);

extern const char *const kUsage;

} // namespace CommandLine
