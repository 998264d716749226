/*
 * Takes over Qt's message handler and appends each message, cut and formatted, to a log file that
 * is opened on demand. The static handler finds the current writer through a global pointer, and
 * the writer turns the message into a line under its own mutex. Locks are taken in that order,
 * global first, then the writer's. A full file is closed at once, and the next message opens its
 * successor after old files have been deleted to make room.
 */
#include "logwriter.h"

#include "appdirs.h"
#include "privatefiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <time.h>
#include <unistd.h>

namespace {

// The installed writer. The handler holds this lock for the whole of a
// write, so a writer being removed waits for the line another thread is
// writing instead of being deleted under it. A plain mutex with constant
// initialisation: messages from static destructors find it still usable.
QBasicMutex liveWriterMutex;
LogWriter* liveWriter = nullptr;
// Set per thread, so it marks only a message raised inside a write; other threads wait for the
// lock and lose nothing.
thread_local bool writing = false;

constexpr int kMaxBodyLength = 500;
constexpr int kNumberWrap = 999999;

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 'D';
    case QtWarningMsg: return 'W';
    case QtCriticalMsg: return 'C';
    case QtFatalMsg: return 'F';
    case QtInfoMsg: return 'I';
    }
    return '_';
}

QString fileName(const QString& prefix, int number)
{
    return QStringLiteral("%1-%2-%3.log")
        .arg(prefix, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
        .arg(number, 7, 10, QLatin1Char('0'));
}

} // namespace

LogWriter::LogWriter(const QString& prefix, int keep)
    : prefix(prefix)
    , keep(keep)
{
    {
        // The pointer is set before the handler goes in, so the first message already finds its
        // writer.
        QMutexLocker lock(&liveWriterMutex);
        liveWriter = this;
    }
    if (qEnvironmentVariable("VELQUOR_LOGWRITER_DISABLED") != QLatin1String("1")) {
        previousHandler = qInstallMessageHandler(&LogWriter::messageHandler);
        installed = true;
    }
}

LogWriter::~LogWriter()
{
    // The handler is put back first so that new messages go elsewhere; taking the global lock next
    // waits for a write still under way.
    if (installed)
        qInstallMessageHandler(previousHandler);
    {
        QMutexLocker lock(&liveWriterMutex);
        // A writer made later may have taken the place, and its pointer must stay.
        if (liveWriter == this)
            liveWriter = nullptr;
    }
    QMutexLocker lock(&mutex);
    if (file) {
        file->close();
        delete file;
        file = nullptr;
    }
}

void LogWriter::setMaxFileSize(qint64 bytes)
{
    QMutexLocker lock(&mutex);
    maxFileSize = bytes;
}

bool LogWriter::isInstalled() const
{
    return installed;
}

qint64 LogWriter::clockMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void LogWriter::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while this thread is writing (from inside the file
    // code) would wait for the lock it holds: it is dropped instead.
    if (writing)
        return;
    QMutexLocker lock(&liveWriterMutex);
    if (liveWriter)
        liveWriter->write(type, context, message);
}

void LogWriter::write(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QMutexLocker lock(&mutex);
    writing = true;
    if (!openLogFile()) {
        // Reset on this way out too; otherwise the thread's later messages would all be dropped.
        writing = false;
        return;
    }

    const QString head = QStringLiteral("[%1][%2][%3]")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                             .arg(static_cast<qint64>(::gettid()))
                             .arg(QLatin1Char(levelLetter(type)));
    const QString location = (context.file && *context.file)
        ? QStringLiteral(" (%1:%2)\n").arg(QString::fromUtf8(context.file)).arg(context.line)
        : QStringLiteral("\n");
    // A message of 500 characters is written whole; one of 501 loses its last character and gets
    // the dots.
    const QString ellipsis = message.size() > kMaxBodyLength ? QStringLiteral("...") : QString();
    QString line = QStringLiteral("%1 %2%3%4").arg(head, message.left(kMaxBodyLength), ellipsis, location);
    // Existing CR LF pairs are reduced to LF first, or the next step would turn them into CR CR
    // LF.
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line.replace(QLatin1Char('\n'), QLatin1String("\r\n"));

    file->write(line.toUtf8());
    // The size is checked after writing, so a file can pass the limit by part of one line but no
    // line is split.
    if (file->pos() >= maxFileSize) {
        file->close();
        delete file;
        file = nullptr;
    } else {
        file->flush();
    }
    writing = false;
}

bool LogWriter::openLogFile()
{
    if (file)
        return true;
    const QString folder = utils::logsDir();
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists() && !utils::makePrivateFolder(folder))
        return false;

    // Date and zero-padded number make name order the order of age, oldest first, as long as the
    // number has not wrapped.
    QStringList names = dir.entryList({prefix + QLatin1String("-*.log")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    // Leaves room for the file about to be opened: with keep 5 and five files present, one goes
    // and four stay. A name leaves the list even when its file cannot be removed, so the loop
    // ends.
    while (!names.isEmpty() && names.size() >= keep) {
        dir.remove(names.first());
        names.removeFirst();
    }

    int number = 1;
    if (!names.isEmpty()) {
        // The number runs on across days: a last name ending in "-0000012.log" gives 13. Text that
        // is no number counts as 0 and gives 1.
        const QString last = names.last().split(QLatin1Char('-')).last();
        number = last.split(QLatin1Char('.')).first().toInt() + 1;
    }
    QString name = fileName(prefix, number);
    while (dir.exists(name)) {
        ++number;
        if (number >= kNumberWrap)
            number = 1;
        name = fileName(prefix, number);
    }

    file = new QFile(folder + QLatin1Char('/') + name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete file;
        file = nullptr;
        return false;
    }
    utils::makePrivate(file->fileName());
    return true;
}
