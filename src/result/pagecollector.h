#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebEnginePage;

// Has the web engine collect what the result pages' renders replaced. Nodes
// nothing holds any more stay in the renderer until the script engine's next
// full collection, which for pages that render a result now and then comes
// late: over fifty results the renderer grew by some twenty megabytes. Once
// renders have been quiet for a while, and at least every so often while
// they keep coming, the collector looks at each renderer process a page
// rendered in (all the views share one, so one page is asked): a collection
// costs about a tenth of a second of a core or more, so it runs only where
// the process's own memory has grown by some megabytes since its last
// collection (or since it was first seen), not after every result, and it
// waits until the result on screen has settled.
class PageCollector : public QObject
{
    Q_OBJECT

public:
    static constexpr int kQuietMs = 3000;
    static constexpr int kAtLeastEveryMs = 15000;
    static constexpr qint64 kGrowthBytes = 4 * 1024 * 1024;

    // `growthBytes` 0 collects every time (also where the processes' memory
    // can't be read, as there).
    explicit PageCollector(int quietMs = kQuietMs, int atLeastEveryMs = kAtLeastEveryMs,
                           qint64 growthBytes = kGrowthBytes, QObject* parent = nullptr);

    // The one the result pages share, made on first use and owned by the
    // application object.
    static PageCollector* shared();

    // A render of `page` has been applied.
    void rendered(QWebEnginePage* page);

signals:
    // Looked at the renderer processes after renders; `pages` is how many
    // pages were asked to collect, one per process whose memory had grown.
    void collected(int pages);

private:
    void collect();
    bool grown(qint64 process);

    // The process's private memory in use (anonymous resident pages), or -1
    // where it can't be read.
    static qint64 privateBytes(qint64 process);

    int quietMs;
    int atLeastEveryMs;
    qint64 growthBytes;
    QTimer timer;
    QElapsedTimer sinceFirstRender; // of those not yet collected
    QList<QPointer<QWebEnginePage>> pages;
    // Each renderer process's private memory after its last collection, or
    // when first seen.
    QHash<qint64, qint64> collectedAt;
};
