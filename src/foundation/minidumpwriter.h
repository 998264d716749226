#pragma once

#include <QString>

// With "--full-dump" the application writes a crash file of its own when it
// dies of a fatal signal: the signal, the backtrace and the memory map, to
// "<folder>/velquor-quarvint-tool.dmp". The file is created exclusively, so
// a file left by an earlier crash is never overwritten (and no new one is
// written). The handlers are active while the writer exists.
class MiniDumpWriter
{
public:
    explicit MiniDumpWriter(const QString& folder);
    ~MiniDumpWriter();
    MiniDumpWriter(const MiniDumpWriter&) = delete;
    MiniDumpWriter& operator=(const MiniDumpWriter&) = delete;

    // The crash file's path; empty while no writer exists.
    static QString dumpPath();

    // Writes the crash file for the signal (only async-signal-safe calls);
    // 1 when it was written, 0 when not (no writer, or the file exists).
    static int writeDump(int signalNumber);
};
