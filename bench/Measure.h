#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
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

// This process's private memory in bytes (RssAnon: heap, stacks, buffers),
// leaving out the pages of files it maps (libraries, fonts), which the page
// cache shares with every process that uses them.
qint64 PrivateMemory();

// The highest PrivateMemory() while it lives, looked at every millisecond
// on a thread of its own (the kernel keeps no peak of it).
class PrivatePeak {
public:
    PrivatePeak();
    ~PrivatePeak();
    qint64 peak() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

QString Megabytes(qint64 bytes);

} // namespace Measure
