#include "rendererrecovery.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

namespace {

// The pages that lost their renderer in this turn of the event loop, told
// in one line once the turn is over.
struct LossReport
{
    int pages = 0;
    QWebEnginePage::RenderProcessTerminationStatus status = QWebEnginePage::AbnormalTerminationStatus;
    int exitCode = 0;
    bool scheduled = false;
};

LossReport& pendingReport()
{
    static LossReport report;
    return report;
}

QString statusText(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed");
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("ended");
    default:
        return QStringLiteral("ended abnormally");
    }
}

// The engine names its renderer's end by one of the page's four statuses;
// another value tells that no renderer could be started at all (the
// process that starts them is gone too, killed with the renderer).
bool startFailed(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
    case QWebEnginePage::AbnormalTerminationStatus:
    case QWebEnginePage::CrashedTerminationStatus:
    case QWebEnginePage::KilledTerminationStatus:
        return false;
    }
    return true;
}

// Said once for the program's life: every page's load would fail the same,
// and only a new start of the program brings the engine back.
void tellStartFailed(int exitCode)
{
    static bool told = false;
    if (told)
        return;
    told = true;
    qCritical().noquote() << QStringLiteral("[RendererRecovery] The web engine cannot start its renderer again (exit "
                                            "code %1): results are shown again once the program starts anew")
                                 .arg(exitCode);
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                                    QCoreApplication::translate("RendererRecovery",
                                                                "The web engine that shows results has stopped and "
                                                                "cannot start again. Quit Velquor and start it again "
                                                                "to see results; your vuzas are kept."),
                                    QMessageBox::Ok);
        box->setObjectName(QStringLiteral("rendererCannotStart"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
}

void report(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    LossReport& pending = pendingReport();
    ++pending.pages;
    pending.status = status;
    pending.exitCode = exitCode;
    if (pending.scheduled)
        return;
    pending.scheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        const LossReport told = pendingReport();
        pendingReport() = LossReport();
        qWarning().noquote() << QStringLiteral("[RendererRecovery] The web engine's renderer %1 (exit code %2): %3 "
                                               "result page(s) load again and render what they showed")
                                    .arg(statusText(told.status))
                                    .arg(told.exitCode)
                                    .arg(told.pages);
    });
}

} // namespace

RendererRecovery::RendererRecovery(QWebEnginePage* page, QObject* parent) : QObject(parent)
{
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &RendererRecovery::onTerminated);
}

void RendererRecovery::onTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    if (startFailed(status)) {
        tellStartFailed(exitCode);
        QTimer::singleShot(0, this, &RendererRecovery::rendererCannotStart);
        return;
    }
    // An end named normal is a loss all the same: the page lives on and
    // shows nothing. The engine names it so when the process that started
    // the renderer was killed with it and could not say how it ended.
    report(status, exitCode);
    QTimer::singleShot(0, this, &RendererRecovery::rendererLost);
}
