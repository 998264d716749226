/*
 * Signs a person in through the web browser by a chain of asynchronous requests. start() asks for
 * a process id; its answer opens the login page and sends the first status check, and an answer
 * that settles nothing schedules another check, until one succeeds or fails or the person goes
 * back. Two fields steer this: an empty loginProcessId means there is nothing to poll, and
 * currentRequest marks the one request whose answer still counts. Answer handlers therefore call
 * takeSender() before they read the result.
 */
#include "loginwithbrowserwidget.h"
#include "ui_loginwithbrowserwidget.h"

#include "apihandler.h"
#include "generateloginprocessidrequest.h"
#include "getloginprocessstatusrequest.h"
#include "loginidresult.h"
#include "loginprocessresult.h"
#include "pathsegment.h"
#include "provider.h"
#include "serveraddresses.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

const QString kTryAgainLink = QStringLiteral("#create_login_process");

QString errorMessages(const QVector<VelquorAPI::ApiError>& errors)
{
    QString text;
    for (const VelquorAPI::ApiError& error : errors)
        text += error.message + QLatin1Char('\n');
    return text;
}

} // namespace

LoginWithBrowserWidget::LoginWithBrowserWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LoginWithBrowserWidget>())
    , m_clientId(QUuid::createUuid().toString())
{
    ui->setupUi(this);
    ui->label->setText(QStringLiteral("If a window did not open click [here](%1)").arg(utils::accountsUrl()));
    ui->label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(ui->backButton, &QPushButton::clicked, this, [this] { onBackClicked(); });
    connect(ui->label, &QLabel::linkActivated, this, [this](const QString& link) { onLinkActivated(link); });
}

LoginWithBrowserWidget::~LoginWithBrowserWidget() = default;

QString LoginWithBrowserWidget::loginUrl() const
{
    // Both placeholders are filled in one arg() call, so a percent sequence inside the address is
    // not mistaken for the second one.
    return QStringLiteral("%1/login?login_id=%2").arg(utils::accountsUrl(), utils::queryValue(loginProcessId));
}

void LoginWithBrowserWidget::start()
{
    auto* request = VelquorAPI::Provider::instance()->createGenerateLoginProcessIdRequest();
    connect(request, &VelquorAPI::Request::finished, this,
            [this](VelquorAPI::ResultPtr result) { onLoginProcessIdGenerated(result); });
    request->exec(m_clientId);
    currentRequest = request;
    ui->titleLabel->setText(QStringLiteral("Opening browser..."));
    ui->label->setText(QStringLiteral("Please wait."));
}

// Has to run inside the answer handler, as sender() is only set while the signal is being
// delivered; a direct call has no sender and passes. The request is still emitting at this point,
// so deleteLater() leaves its deletion to the event loop. Outdated requests are deleted too,
// although their answers are dropped.
bool LoginWithBrowserWidget::takeSender()
{
    QObject* from = sender();
    if (!from)
        return true;
    from->deleteLater();
    return from == currentRequest;
}

void LoginWithBrowserWidget::onLoginProcessIdGenerated(VelquorAPI::ResultPtr result)
{
    if (!takeSender())
        return;
    const auto idResult = std::dynamic_pointer_cast<VelquorAPI::LoginIdResult>(result);
    if (!idResult) {
        qWarning().noquote() << "[LoginWithBrowserWidget] Invalid request result";
        return;
    }
    if (!idResult->apiErrors.isEmpty()) {
        qWarning().noquote() << errorMessages(idResult->apiErrors);
        showErrorState();
    } else if (idResult->netError.isError()) {
        const QString text =
            idResult->netError.logLine(QStringLiteral("Generate login process id failed, net error: %1 %2"));
        qWarning().noquote() << text;
        APIHandler::sendLog(text, QStringLiteral("error"), QString());
        showErrorState();
    } else if (idResult->isError()) {
        qWarning().noquote() << APIHandler::kGenericErrorText;
        showErrorState();
    } else {
        // Stored first, because the waiting text, the opened page and pollStatus() all read it.
        loginProcessId = idResult->uuid;
        processAge.start();
        showWaitingState();
        openLoginUrl();
        pollStatus();
    }
}

void LoginWithBrowserWidget::pollStatus()
{
    // A poll timer is not cancelled when a process ends; it finds the id cleared here and lets the
    // chain stop.
    if (loginProcessId.isEmpty())
        return;
    auto* request = VelquorAPI::Provider::instance()->createGetLoginProcessStatusRequest();
    connect(request, &VelquorAPI::Request::finished, this,
            [this](VelquorAPI::ResultPtr result) { onLoginProcessStatus(result); });
    request->exec(loginProcessId, m_clientId);
    currentRequest = request;
}

void LoginWithBrowserWidget::pollLater()
{
    // Armed only after an answer has been handled, so the pause comes on top of the time the
    // answer took. With this widget as its context, the timer does nothing once the widget is
    // gone.
    QTimer::singleShot(pollIntervalMs, this, [this] { pollStatus(); });
}

void LoginWithBrowserWidget::onLoginProcessStatus(VelquorAPI::ResultPtr result)
{
    if (!takeSender())
        return;
    const auto status = std::dynamic_pointer_cast<VelquorAPI::LoginProcessResult>(result);
    if (!status) {
        qWarning().noquote() << "[LoginWithBrowserWidget] Invalid request result";
        return;
    }
    if (!status->apiErrors.isEmpty()) {
        qWarning().noquote() << errorMessages(status->apiErrors);
        loginProcessId.clear();
        bool timedOut = false;
        for (const VelquorAPI::ApiError& error : status->apiErrors)
            timedOut = timedOut || error.id == QLatin1String("unknown_login_uuid");
        if (timedOut)
            showTryAgain(QStringLiteral("Your login session has timed out."));
        else
            showErrorState();
    } else if (status->netError.isError()) {
        const QString text =
            status->netError.logLine(QStringLiteral("Get login process status failed, net error: %1 %2"));
        qWarning().noquote() << text;
        // The person may be signing in on the site meanwhile: a failure
        // that may be gone at the next tick does not end the process.
        if (status->netError.isPassing() && processAge.isValid() && processAge.elapsed() < retryTimeLimitMs) {
            // The id and the waiting page stay as they are. With the default limit a passing
            // failure at 599999 ms is asked again, while one at 600000 ms is final.
            pollLater();
            return;
        }
        APIHandler::sendLog(text, QStringLiteral("error"), QString());
        loginProcessId.clear();
        showErrorState();
    } else if (status->isError()) {
        qWarning().noquote() << APIHandler::kGenericErrorText;
        loginProcessId.clear();
        showErrorState();
    } else if (status->isCompleted()) {
        // Cleared before the signal, so a receiver that calls back into this page finds no live
        // process.
        loginProcessId.clear();
        emit loginSucceeded(status->email, status->token);
    } else {
        pollLater();
    }
}

void LoginWithBrowserWidget::onLinkActivated(const QString& link)
{
    if (link == kTryAgainLink)
        start();
}

void LoginWithBrowserWidget::openLoginUrl()
{
    QDesktopServices::openUrl(QUrl(loginUrl()));
}

void LoginWithBrowserWidget::showWaitingState()
{
    ui->titleLabel->setText(QStringLiteral("Finish login in the browser"));
    ui->label->setText(QStringLiteral("If a window did not open click [here](%1)").arg(loginUrl()));
    ui->label->setOpenExternalLinks(true);
}

void LoginWithBrowserWidget::showErrorState()
{
    showTryAgain(QStringLiteral("An error occurred during the process."));
}

void LoginWithBrowserWidget::showTryAgain(const QString& title)
{
    ui->titleLabel->setText(title);
    ui->label->setText(QStringLiteral("[Try again](%1)").arg(kTryAgainLink));
    // Switched back so that the fragment link reaches onLinkActivated(); otherwise QLabel would
    // try to open it as an address itself and no new process would start.
    ui->label->setOpenExternalLinks(false);
}

// Both resets are needed: the empty id stops a poll that is still waiting on its timer, and the
// null request makes takeSender() reject an answer still on its way, which could otherwise open
// the browser after the person has left.
void LoginWithBrowserWidget::onBackClicked()
{
    loginProcessId.clear();
    currentRequest = nullptr;
    emit backButtonClicked();
}
