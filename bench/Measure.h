#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Timing and memory figures for the benchmark program.
namespace Measure {

double Median(std::vector<double> values);

// Milliseconds that `work` takes.
double Milliseconds(const std::function<void()> &work);

// Runs a command to the end, its output to `outputFile` (the null device when
// empty), and returns its wall time in milliseconds. Exits the benchmark when
// the command cannot be run or fails.
double RunCommand(const QString &program, const QStringList &arguments, const QString &outputFile = {});

// Runs a command and returns what it wrote to its standard output.
QByteArray CommandOutput(const QString &program, const QStringList &arguments);

// This process's peak and current resident memory, in bytes (VmHWM, VmRSS).
qint64 PeakMemory();
// Starts the peak afresh from the memory in use now; false where the system
// cannot (then the peak counts from the start of the process).
bool ResetPeakMemory();
qint64 CurrentMemory();

QString Megabytes(qint64 bytes);

} // namespace Measure
