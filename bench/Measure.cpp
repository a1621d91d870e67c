/*
 * Gives the benchmarks timing, command runs and memory figures, the memory read from
 * /proc/self/status. Commands run through QProcess; a command that cannot start, crashes or fails
 * ends the benchmark through Fail instead of returning an error. Each memory figure is one status
 * field turned from kB into bytes. PrivatePeak starts a thread that polls RssAnon about once a
 * millisecond into atomic state it shares with its owner, and its destructor stops and joins that
 * thread.
 */
#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>

namespace Measure {

namespace {

// Returns the field in bytes, since the file gives kB: "VmHWM:   5120 kB" gives 5120 × 1024 =
// 5242880. Returns 0 when the file cannot be opened or has no such field.
qint64 StatusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The colon keeps a name from matching a longer field that begins with the same letters.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Never returns, so callers go on only when the command worked.
[[noreturn]] void Fail(const QString &program, const QStringList &arguments, const QString &why)
{
    std::fprintf(stderr, "varnok-bench: %s %s: %s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                 qPrintable(why));
    std::exit(1);
}

// Waits with no time limit; the exit code is left to the caller.
void Finish(QProcess &process, const QString &program, const QStringList &arguments)
{
    if (!process.waitForFinished(-1))
        Fail(program, arguments, process.errorString());
    if (process.exitStatus() != QProcess::NormalExit)
        Fail(program, arguments, QStringLiteral("crashed"));
}

} // namespace

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4, so middle is
    // 2 and the result is (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Nanoseconds keep fractions of a millisecond.
    return timer.nsecsElapsed() / 1e6;
}

double RunCommand(const QString &program, const QStringList &arguments, const QString &outputFile)
{
    QProcess process;
    process.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // The timer starts before the launch, so starting the program counts in the wall time.
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        Fail(program, arguments, process.errorString());
    Finish(process, program, arguments);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // grep -c answers 1 when nothing matched; that is still a measurement.
    if (process.exitCode() != 0 && !(program == QLatin1String("grep") && process.exitCode() == 1))
        Fail(program, arguments, QStringLiteral("exit code %1").arg(process.exitCode()));
    return elapsed;
}

QByteArray CommandOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    Finish(process, program, arguments);
    // The exit code is not checked, so a command that fails still returns what it wrote.
    return process.readAllStandardOutput();
}

qint64 PeakMemory() { return StatusField("VmHWM"); }

bool ResetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs makes the kernel restart VmHWM from the current resident size;
    // true only when the one byte is written.
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}
qint64 CurrentMemory() { return StatusField("VmRSS"); }
qint64 PrivateMemory() { return StatusField("RssAnon"); }

// The sampler thread gets a raw pointer to this state, which stays valid because the destructor
// joins the thread before state_ frees it.
struct PrivatePeak::State {
    std::atomic<bool> stop{false};
    std::atomic<qint64> peak{0};
    std::thread sampler;
};

PrivatePeak::PrivatePeak() : state_(std::make_unique<State>())
{
    state_->peak = PrivateMemory();
    state_->sampler = std::thread([state = state_.get()] {
        while (!state->stop.load()) {
            const qint64 now = PrivateMemory();
            // After construction only the sampler thread writes peak.
            if (now > state->peak.load())
                state->peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

PrivatePeak::~PrivatePeak()
{
    // The stop flag must be set first, or join would wait forever on the loop.
    state_->stop.store(true);
    state_->sampler.join();
}

qint64 PrivatePeak::peak() const
{
    // Taking the larger of the two also covers growth since the last sample.
    return std::max(state_->peak.load(), PrivateMemory());
}

QString Megabytes(qint64 bytes)
{
    // Rounds to whole megabytes: 1572864 bytes is 1.5 and prints "2 MB".
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 0) + QStringLiteral(" MB");
}

} // namespace Measure
