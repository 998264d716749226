// The answers read by the login widgets themselves (sign-in, the new
// verification e-mail, the password-reset link): any status, content type
// and body, in any number of pieces, end in at most one outcome signal, a
// signal only with what it carries, and a failed reset link in a message.
//
// Input: the call (one byte: sign-in, verification e-mail, reset link), the
// status, the content type and the number of pieces (one byte each), then
// the body.

#include "cannednetwork.h"
#include "fuzzsupport.h"

#include "forgotpasswidget.h"
#include "loginwidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

const QByteArray kContentTypes[] = {"application/json", "application/json; charset=utf-8", "text/html", ""};

fuzz::CannedAnswer answerFrom(fuzz::InputReader& input)
{
    fuzz::CannedAnswer answer;
    fuzz::setStatus(answer, input.byte());
    answer.contentType = kContentTypes[input.byte() % (sizeof(kContentTypes) / sizeof(kContentTypes[0]))];
    const int pieces = 1 + input.byte() % 4;
    answer.chunks = fuzz::piecesOf(input.rest(), pieces);
    return answer;
}

// Runs the event loop until the canned answer and what it set off are done.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void signIn(fuzz::CannedNetworkAccessManager& network, bool resend)
{
    LoginWidget page(&network);
    page.setErrorTimeout(0);
    page.findChild<QLineEdit*>("emailLineEdit")->setText(QStringLiteral("someone@example.org"));
    page.findChild<QLineEdit*>("passwordLineEdit")->setText(QStringLiteral("secret"));
    int outcomes = 0;
    QObject::connect(&page, &LoginWidget::loggedIn, [&](const QString&, const QString& token) {
        ++outcomes;
        FUZZ_CHECK(!token.isEmpty());
    });
    QObject::connect(&page, &LoginWidget::mfaVerificationRequired, [&](const QString&, const QString& token, MfaMethod) {
        ++outcomes;
        FUZZ_CHECK(!token.isEmpty());
    });
    QObject::connect(&page, &LoginWidget::verificationWasSent, [&] { ++outcomes; });
    page.findChild<QPushButton*>(resend ? "resendVerificationEmailButton" : "loginButton")->click();
    FUZZ_CHECK(network.sent == 1);
    settle();
    FUZZ_CHECK(outcomes <= 1);
}

void resetLink(fuzz::CannedNetworkAccessManager& network)
{
    ForgotPassWidget page(&network);
    page.setErrorTimeout(0);
    page.findChild<QLineEdit*>("emailLineEdit")->setText(QStringLiteral("someone@example.org"));
    QSignalSpy sent(&page, &ForgotPassWidget::linkWasSent);
    page.sendResetLink();
    FUZZ_CHECK(network.sent == 1);
    settle();
    const bool failed = network.answer.error != QNetworkReply::NoError;
    FUZZ_CHECK(sent.count() == (failed ? 0 : 1));
    if (failed)
        FUZZ_CHECK(!page.findChild<QLabel*>("loginErrorLabel")->text().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    fuzz::InputReader input(data, size);
    const int call = input.byte() % 3;
    fuzz::CannedNetworkAccessManager network;
    network.answer = answerFrom(input);
    if (call == 2)
        resetLink(network);
    else
        signIn(network, call == 1);
    return 0;
}
