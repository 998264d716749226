/*
 * Sends one password-reset request at a time and reports its outcome in the form. A click on the
 * send button leads to sendResetLink(), whose reply comes back to onReply(); that either emits
 * linkWasSent() with the address sent or shows an error for a limited time. currentReply marks the
 * request in flight and, with the field's text, decides whether sending is possible. showError()
 * and restErrorDisplay() share the label, the field style, the shadow and errorTimer, and back()
 * drops interest in a pending answer before the page is left.
 */
#include "forgotpasswidget.h"
#include "ui_forgotpasswidget.h"

#include "focusshadowdrawer.h"
#include "lineeditstyle.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "styles.h"
#include "webaddress.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>

ForgotPassWidget::ForgotPassWidget(QNetworkAccessManager* networkManager, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ForgotPassWidget>())
    , networkManager(networkManager)
{
    ui->setupUi(this);
    styles::applyBrandColors(this);
    // Has to exist before restErrorDisplay() runs below, since that sets the shadow's colour.
    shadow = new utils::FocusShadowDrawer(ui->emailLineEdit, this, [this] { sendResetLink(); });
    ui->loginErrorLabel->setStyleSheet(QStringLiteral("color: white;"));
    utils::addLineEditIcon(ui->emailLineEdit, QStringLiteral(":/images/new_design/email_icon.svg"));
    ui->emailLineEdit->setStyleSheet(utils::lineEditStyle());
    setTabOrder(ui->emailLineEdit, ui->sendRestLinkButton);

    connect(ui->backButton, &QPushButton::clicked, this, [this] { back(); });
    connect(ui->sendRestLinkButton, &QPushButton::clicked, this, [this] { sendResetLink(); });
    connect(ui->emailLineEdit, &QLineEdit::textChanged, this, [this] { updateSendButton(); });
    updateSendButton();
    restErrorDisplay();
}

ForgotPassWidget::~ForgotPassWidget() = default;

void ForgotPassWidget::clearEmail()
{
    ui->emailLineEdit->clear();
}

void ForgotPassWidget::focusEmail()
{
    ui->emailLineEdit->setFocus();
}

void ForgotPassWidget::updateSendButton()
{
    ui->sendRestLinkButton->setEnabled(!ui->emailLineEdit->text().isEmpty() && !currentReply);
}

void ForgotPassWidget::sendResetLink()
{
    // The second test also covers the short wait after an answer, when currentReply is already
    // null but the button has not been enabled again.
    if (currentReply || !ui->sendRestLinkButton->isEnabled())
        return;
    restErrorDisplay();
    QNetworkRequest request(utils::addressBelow(utils::apiUrl(), QStringLiteral("/v1/user/forgot_password")));
    request.setRawHeader("User-Agent", utils::userAgent().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Captured by the finished handler, so linkWasSent() reports the address that was posted even
    // if the field is edited meanwhile.
    const QString email = ui->emailLineEdit->text().toLower().trimmed();
    const QJsonObject body{{QStringLiteral("email"), email}};
    QNetworkReply* reply = networkManager->post(request, QJsonDocument(body).toJson());
    utils::boundReply(reply);
    currentReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, email] { onReply(reply, email); });
    updateSendButton();
}

void ForgotPassWidget::onReply(QNetworkReply* reply, const QString& email)
{
    utils::restoreNetworkAccess(reply);
    reply->deleteLater();
    // Answered: no longer in flight, even while the reply waits for its deletion.
    if (currentReply == reply)
        currentReply = nullptr;
    // Runs after this handler has returned; until then the button stays disabled and
    // sendResetLink() refuses a new request.
    QTimer::singleShot(1, this, [this] { updateSendButton(); });
    if (reply->error() == QNetworkReply::NoError) {
        emit linkWasSent(email);
        return;
    }
    qWarning().noquote() << "Failed to send reset link, error: " +
                                QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())) +
                                QLatin1Char(' ') + reply->errorString();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool isInt = false;
    const int status = statusAttribute.isValid() ? statusAttribute.toInt(&isInt) : 0;
    // The server's own message is shown for these statuses alone. A 422 whose first error has an
    // id and the message "Bad address" shows "Bad address" and marks the field; a 404 with the
    // same body, or a failure without a status, ends in "Unknown error".
    static const QList<int> listed{400, 401, 403, 409, 422, 429, 500};
    if (isInt && listed.contains(status)) {
        const QJsonObject object = utils::replyJsonObject(reply);
        const QJsonArray errors = object.value(QStringLiteral("errors")).toArray();
        if (!object.isEmpty() && !errors.isEmpty()) {
            const QJsonObject first = errors.first().toObject();
            const QString id = first.value(QStringLiteral("id")).toString();
            const QString message = first.value(QStringLiteral("message")).toString();
            if (!id.isEmpty() && !message.isEmpty()) {
                showError(message, true);
                return;
            }
        }
    }
    showError(tr("Unknown error"), false);
}

void ForgotPassWidget::showError(const QString& text, bool highlightField)
{
    // Drops the timer of an earlier error, so each message gets its full time: with 4000 ms, a
    // second error 3000 ms after the first stays until 7000 ms.
    restErrorDisplay();
    ui->loginErrorLabel->setText(text);
    ui->loginErrorLabel->setStyleSheet(QStringLiteral("color: rgb(255, 54, 46);"));
    if (highlightField) {
        shadow->setColor(QColor(255, 54, 46, 255));
        ui->emailLineEdit->setStyleSheet(utils::lineEditErrorStyle());
    }
    if (!errorTimer) {
        errorTimer = new QTimer(this);
        errorTimer->setSingleShot(true);
        errorTimer->setInterval(errorTimeoutMs);
        // The handler holds its own pointer because restErrorDisplay() clears errorTimer.
        QTimer* timer = errorTimer;
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            restErrorDisplay();
        });
    }
    errorTimer->start();
}

// The label keeps its text and only changes colour, so its space in the form stays taken.
void ForgotPassWidget::restErrorDisplay()
{
    ui->loginErrorLabel->setStyleSheet(QStringLiteral("color: white;"));
    shadow->setColor(QColor(0, 147, 255, 255));
    ui->emailLineEdit->setStyleSheet(utils::lineEditStyle());
    if (errorTimer) {
        errorTimer->stop();
        errorTimer->deleteLater();
        errorTimer = nullptr;
    }
}

void ForgotPassWidget::back()
{
    if (currentReply) {
        // Cuts the finished handler off, so a late answer can neither emit linkWasSent() nor show
        // an error after the user has gone back.
        disconnect(currentReply.data(), nullptr, this, nullptr);
        currentReply = nullptr;
        updateSendButton();
    }
    emit backButtonClicked();
}
