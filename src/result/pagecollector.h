#pragma once

#include <QElapsedTimer>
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
// they keep coming, one collection runs in each renderer process a page
// rendered in (all the views share one, so one page is asked). A collection
// costs about a tenth of a second of a core, so it waits until the result on
// screen has settled.
class PageCollector : public QObject
{
    Q_OBJECT

public:
    static constexpr int kQuietMs = 3000;
    static constexpr int kAtLeastEveryMs = 15000;

    explicit PageCollector(int quietMs = kQuietMs, int atLeastEveryMs = kAtLeastEveryMs, QObject* parent = nullptr);

    // The one the result pages share, made on first use and owned by the
    // application object.
    static PageCollector* shared();

    // A render of `page` has been applied.
    void rendered(QWebEnginePage* page);

signals:
    // Asked the renderer processes to collect; `pages` is how many pages were
    // asked, one per process.
    void collected(int pages);

private:
    void collect();

    int quietMs;
    int atLeastEveryMs;
    QTimer timer;
    QElapsedTimer sinceFirstRender; // of those not yet collected
    QList<QPointer<QWebEnginePage>> pages;
};
