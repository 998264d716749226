/*
 * Gathers rendered pages and, when a single-shot timer fires, asks one page per grown renderer
 * process to run its garbage collection. Each call of rendered() restarts the timer, and collect()
 * empties the page list and ends the waiting period. The script's answer comes later and stores
 * the baseline that grown() compares with next time.
 */
#include "pagecollector.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QWebEnginePage>

PageCollector::PageCollector(int quietMs, int atLeastEveryMs, qint64 growthBytes, QObject* parent)
    : QObject(parent), quietMs(quietMs), atLeastEveryMs(atLeastEveryMs), growthBytes(growthBytes)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PageCollector::collect);
}

PageCollector* PageCollector::shared()
{
    // The application object deletes the instance; QPointer then turns null instead of dangling.
    static QPointer<PageCollector> instance;
    if (!instance)
        instance = new PageCollector(kQuietMs, kAtLeastEveryMs, kGrowthBytes, QCoreApplication::instance());
    return instance;
}

void PageCollector::rendered(QWebEnginePage* page)
{
    if (!page)
        return;
    if (!pages.contains(page))
        pages.append(page);
    // Started only by the first render of a period, so later ones can't push the deadline back.
    if (!sinceFirstRender.isValid())
        sinceFirstRender.start();
    // With the default times, a render 13000 ms into the period waits 2000 ms, not 3000; past
    // 15000 ms the wait is 0.
    const qint64 latest = qMax<qint64>(0, atLeastEveryMs - sinceFirstRender.elapsed());
    timer.start(int(qMin<qint64>(quietMs, latest)));
}

void PageCollector::collect()
{
    sinceFirstRender.invalidate();
    // The engine offers `gc` to the pages when the program's start-up allows
    // it; elsewhere (a test's own engine) the script does nothing.
    QSet<qint64> processes;
    int asked = 0;
    for (const QPointer<QWebEnginePage>& page : qAsConst(pages)) {
        if (!page)
            continue;
        const qint64 process = page->renderProcessPid();
        if (process <= 0 || processes.contains(process))
            continue;
        // Noted before the growth check, so another page of the same process isn't measured again.
        processes.insert(process);
        if (!grown(process))
            continue;
        // The collection has run when the script answers: what the process
        // holds then is what the next one is measured from.
        QPointer<PageCollector> self(this);
        // The typeof test avoids an error where gc is undefined. The collector may be gone when
        // the answer comes, hence the guarded pointer.
        page->runJavaScript(QStringLiteral("typeof gc === 'function' && gc(), 0"), [self, process](const QVariant&) {
            const qint64 bytes = privateBytes(process);
            if (self && bytes >= 0)
                self->collectedAt.insert(process, bytes);
        });
        ++asked;
    }
    pages.clear();
    emit collected(asked);
}

bool PageCollector::grown(qint64 process)
{
    if (growthBytes <= 0)
        return true;
    const qint64 bytes = privateBytes(process);
    if (bytes < 0)
        return true;
    const auto last = collectedAt.constFind(process);
    // A process seen for the first time only gets its baseline. A later false leaves that baseline
    // alone, so slow growth adds up until it reaches the threshold.
    if (last == collectedAt.constEnd()) {
        collectedAt.insert(process, bytes);
        return false;
    }
    return bytes - last.value() >= growthBytes;
}

qint64 PageCollector::privateBytes(qint64 process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = "RssAnon:";
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(name))
            continue;
        bool ok = false;
        // The value is in kilobytes: "RssAnon: 1234 kB" gives 1234 * 1024 = 1263616 bytes.
        const qint64 kilobytes = line.mid(name.size()).trimmed().split(' ').first().toLongLong(&ok);
        return ok ? kilobytes * 1024 : -1;
    }
    return -1;
}
