#include "rendererrecovery.h"

#include <QCoreApplication>
#include <QDebug>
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
    default:
        return QStringLiteral("ended abnormally");
    }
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
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    report(status, exitCode);
    QTimer::singleShot(0, this, &RendererRecovery::rendererLost);
}
