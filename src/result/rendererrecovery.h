#pragma once

#include <QObject>
#include <QWebEnginePage>

// Tells the bridge of one page when the page's renderer process ended other
// than normally (killed for its memory, crashed): the page then shows
// nothing and answers no script until it is loaded again. The result pages
// share one renderer, so they hear of its end together; one line in the log
// says what happened and how many pages load again. When no renderer can
// be started any more (the engine's processes were all killed), the pages
// are not loaded again: the user is told once to start the program anew.
class RendererRecovery : public QObject
{
    Q_OBJECT

public:
    RendererRecovery(QWebEnginePage* page, QObject* parent);

signals:
    // The page must be loaded again. Comes from the event loop, after the
    // engine has finished telling of the end.
    void rendererLost();
    // No renderer can be started for the page any more: it answers nothing
    // until the program starts anew (the user has been told). From the
    // event loop, as rendererLost.
    void rendererCannotStart();

private:
    void onTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
};
