#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

class QFile;

// Writes every message of Qt's message logger as one line to a log file in
// utils::logsDir(): one file per run (opened by the first message), a new
// one when a file reaches the size limit, and at most `keep` files left
// after a new one is opened. Set VELQUOR_LOGWRITER_DISABLED=1 to keep it
// from installing itself. Lines are UTF-8 with CR LF line ends.
class LogWriter
{
public:
    static constexpr qint64 kDefaultMaxFileSize = 10 * 1024 * 1024;

    LogWriter(const QString& prefix, int keep);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // The size at which a file is closed and the next message opens a new
    // one (10 MiB unless changed).
    void setMaxFileSize(qint64 bytes);
    bool isInstalled() const;

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Milliseconds on the system's monotonic clock, which every process
    // reads alike: the debug lines that let a step be timed from outside
    // carry it as "clock: N".
    static qint64 clockMs();

    // Writes one message (what the installed handler does).
    void write(QtMsgType type, const QMessageLogContext& context, const QString& message);

private:
    bool openLogFile();

    QMutex mutex;
    QFile* file = nullptr;
    QString prefix;
    int keep = 0;
    QtMessageHandler previousHandler = nullptr;
    bool installed = false;
    qint64 maxFileSize = kDefaultMaxFileSize;
};
