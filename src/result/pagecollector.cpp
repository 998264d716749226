#include "pagecollector.h"

#include <QCoreApplication>
#include <QSet>
#include <QWebEnginePage>

PageCollector::PageCollector(int quietMs, int atLeastEveryMs, QObject* parent)
    : QObject(parent), quietMs(quietMs), atLeastEveryMs(atLeastEveryMs)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PageCollector::collect);
}

PageCollector* PageCollector::shared()
{
    static QPointer<PageCollector> instance;
    if (!instance)
        instance = new PageCollector(kQuietMs, kAtLeastEveryMs, QCoreApplication::instance());
    return instance;
}

void PageCollector::rendered(QWebEnginePage* page)
{
    if (!page)
        return;
    if (!pages.contains(page))
        pages.append(page);
    if (!sinceFirstRender.isValid())
        sinceFirstRender.start();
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
        processes.insert(process);
        page->runJavaScript(QStringLiteral("typeof gc === 'function' && gc(), 0"));
        ++asked;
    }
    pages.clear();
    emit collected(asked);
}
