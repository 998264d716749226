#pragma once
// What a process and its descendants (the web engine's processes) cost, read
// from /proc: memory as resident, as proportional set size (PSS) and as the
// physical pages behind them counted once, and CPU time.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace processtree {

// A "Name:  value kB" line of a process's /proc file, in MB.
inline double procFieldMb(qint64 pid, const char* file, const QByteArray& name)
{
    QFile stat(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : stat.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Resident memory of a process, in MB.
inline double residentMb(qint64 pid)
{
    return procFieldMb(pid, "status", "VmRSS:");
}

// Proportional set size of a process, in MB: a page shared with N processes
// counts 1/N, whichever processes they are (also other programs mapping the
// same libraries), so it depends on what else runs on the machine.
inline double pssMb(qint64 pid)
{
    return procFieldMb(pid, "smaps_rollup", "Pss:");
}

// What a process of the tree is: the program, or the web engine's process
// type ("renderer", "zygote", "gpu-process", "utility").
inline QString processKind(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The web engine's processes rewrite their command line as one string.
    const QByteArray line = file.readAll().replace('\0', ' ');
    const int type = line.indexOf("--type=");
    if (type >= 0)
        return QString::fromLatin1(line.mid(type + 7).split(' ').first());
    return QFileInfo(QString::fromLocal8Bit(line.split(' ').first())).fileName();
}

// The process and all its descendants.
inline QList<qint64> processTree(qint64 pid)
{
    QMap<qint64, QList<qint64>> children;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile stat(entry.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()] << id;
    }
    QList<qint64> tree;
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        const qint64 id = pending.takeFirst();
        tree << id;
        pending << children.value(id);
    }
    return tree;
}

// A figure of each process of the tree, added up.
template <typename Figure>
double treeSum(qint64 pid, Figure figure)
{
    double total = 0;
    for (qint64 id : processTree(pid))
        total += figure(id);
    return total;
}

inline double treePssMb(qint64 pid)
{
    return treeSum(pid, pssMb);
}

inline double treeResidentMb(qint64 pid)
{
    return treeSum(pid, residentMb);
}

// What a mapping of /proc/<pid>/smaps holds, by its path: "anonymous" (the
// heaps: malloc's, the script engine's, the tiles), "shared memory" (between
// the processes: frames, fonts handed over), "web engine code" (its
// library), "libraries", "files" (fonts, resources read as files), "stack".
inline QString mappingKind(const QByteArray& path)
{
    if (path.isEmpty() || path == "[heap]" || path.startsWith("[anon"))
        return QStringLiteral("anonymous");
    if (path.startsWith("[stack"))
        return QStringLiteral("stack");
    if (path.startsWith("/dev/shm") || path.startsWith("/memfd:") || path.startsWith("/SYSV") ||
        path.startsWith("/dev/zero") || path.contains("(deleted)"))
        return QStringLiteral("shared memory");
    if (path.contains("libQt5WebEngineCore"))
        return QStringLiteral("web engine code");
    if (path.contains(".so"))
        return QStringLiteral("libraries");
    if (path.startsWith('['))
        return QStringLiteral("kernel");
    return QStringLiteral("files");
}

// The physical page frames behind the resident pages of one process, added
// to `frames`; false when the kernel does not give frame numbers (only
// to a reader with CAP_SYS_ADMIN). With `kinds`, the frames seen first here
// are counted by what their mapping holds (mappingKind), in pages.
inline bool addFrames(qint64 pid, QSet<quint64>* frames, QMap<QString, qint64>* kinds = nullptr)
{
    QFile maps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return true; // the process has gone
    const int pagemap = ::open(QStringLiteral("/proc/%1/pagemap").arg(pid).toLocal8Bit().constData(), O_RDONLY);
    if (pagemap < 0)
        return false;
    const quint64 pageSize = quint64(sysconf(_SC_PAGESIZE));
    bool readable = true;
    quint64 start = 0, end = 0;
    QString kind;
    QVector<quint64> entries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // A mapping's head: "start-end perms offset dev inode path".
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("Rss:")) {
            bool okStart = false, okEnd = false;
            const quint64 from = line.left(dash).toULongLong(&okStart, 16);
            const quint64 to = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            if (okStart && okEnd) {
                start = from;
                end = to;
                // The path follows the five fields before it.
                const QList<QByteArray> fields = line.simplified().split(' ');
                kind = mappingKind(fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray());
                continue;
            }
        }
        if (!line.startsWith("Rss:") || line.mid(4).trimmed().split(' ').first().toLongLong() == 0 || end <= start)
            continue;
        // Only mappings with resident pages: the engine reserves far more
        // address space than it uses.
        const quint64 pages = (end - start) / pageSize;
        entries.resize(int(pages));
        const ssize_t read = ::pread(pagemap, entries.data(), pages * sizeof(quint64),
                                     off_t(start / pageSize * sizeof(quint64)));
        if (read <= 0)
            continue;
        for (int i = 0; i < int(read / sizeof(quint64)); ++i) {
            const quint64 entry = entries[i];
            if (!(entry & (quint64(1) << 63)))
                continue; // not present
            const quint64 frame = entry & ((quint64(1) << 55) - 1);
            if (frame == 0) {
                readable = false;
                break;
            }
            if (kinds && !frames->contains(frame))
                ++(*kinds)[kind];
            frames->insert(frame);
        }
        if (!readable)
            break;
    }
    ::close(pagemap);
    return readable;
}

// The memory of the tree with every physical page counted once (the pages
// of each process alone, plus each page it shares, with its other processes
// or with any other program, once): what the program costs when it runs
// alone. In MB; -1 when the frames can't be read.
inline double treeFramesMb(qint64 pid)
{
    QSet<quint64> frames;
    for (qint64 id : processTree(pid))
        if (!addFrames(id, &frames))
            return -1;
    return double(frames.size()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The pages counted once (treeFramesMb) by process and by what they hold,
// each page with the first process of the tree that maps it (the program
// first, then its web engine's processes as they were started): "program
// 120 MB (anonymous 60, libraries 40, ...); renderer ...". Empty when the
// frames can't be read.
inline QString treeFramesBreakdown(qint64 pid)
{
    const double pageMb = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    QSet<quint64> frames;
    QStringList processes;
    for (qint64 id : processTree(pid)) {
        QMap<QString, qint64> kinds;
        if (!addFrames(id, &frames, &kinds))
            return QString();
        qint64 total = 0;
        QList<QPair<qint64, QString>> parts;
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
            total += it.value();
            parts.append({it.value(), it.key()});
        }
        std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList texts;
        for (const auto& part : parts)
            texts << QStringLiteral("%1 %2").arg(part.second).arg(double(part.first) * pageMb, 0, 'f', 1);
        processes << QStringLiteral("%1 %2 MB (%3)")
                         .arg(processKind(id))
                         .arg(double(total) * pageMb, 0, 'f', 1)
                         .arg(texts.join(QStringLiteral(", ")));
    }
    return processes.join(QStringLiteral("; "));
}

// CPU time (user and system) of one process, in ms.
inline double processCpuMs(qint64 id)
{
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick : 0;
}

// CPU time (user and system) the process and its descendants have used, in
// ms: on a busy machine a step's wall time also counts the time it waited
// for a core, its CPU time does not.
inline double treeCpuMs(qint64 pid)
{
    return treeSum(pid, processCpuMs);
}

// CPU time (user and system) of each thread of the tree so far, in ms, by
// the process's kind and the thread's name ("renderer/Compositor"); threads
// of one name in processes of one kind are added up.
inline QMap<QString, double> treeThreadCpuMs(qint64 pid)
{
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    QMap<QString, double> threads;
    for (qint64 id : processTree(pid)) {
        const QString kind = processKind(id);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(id));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const int open = text.indexOf('(');
            const int close = text.lastIndexOf(')');
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (open < 0 || close < open || fields.size() <= 12)
                continue;
            const QString name = kind + QLatin1Char('/') + QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
            threads[name] += (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick;
        }
    }
    return threads;
}

// The threads that used CPU time between two readings of treeThreadCpuMs,
// most first: "renderer/CrRendererMain 120 ms, ...".
inline QString threadCpuText(const QMap<QString, double>& before, const QMap<QString, double>& after)
{
    QList<QPair<double, QString>> used;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double ms = it.value() - before.value(it.key());
        if (ms > 0)
            used.append({ms, it.key()});
    }
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList parts;
    for (const auto& thread : used)
        parts << QStringLiteral("%1 %2 ms").arg(thread.second).arg(thread.first, 0, 'f', 0);
    return parts.join(QStringLiteral(", "));
}

// Each process of the tree: its kind, PSS and CPU time so far.
inline QString treeBreakdown(qint64 pid)
{
    QStringList parts;
    for (qint64 id : processTree(pid))
        parts << QStringLiteral("%1 %2 MB %3 s").arg(processKind(id)).arg(pssMb(id), 0, 'f', 0)
                     .arg(processCpuMs(id) / 1000.0, 0, 'f', 1);
    return parts.join(QStringLiteral("; "));
}

} // namespace processtree
