#pragma once

#include "boundednetworkmanager.h"
#include "requestrepeater.h"
#include "signinsession.h"

#include <QMutex>

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace VelquorAPI {

class ClearChatHistoryRequest;
class CreateConversionRequest;
class CreateVuzaFromStrokesRequest;
class CreateVuzaRequest;
class DeletePdfRequest;
class GenerateLoginProcessIdRequest;
class GetConversionOutputRequest;
class GetConversionRequest;
class GetLoginProcessStatusRequest;
class GetPdfRequest;
class GetPdfsRequest;
class GetUserRequest;
class ResendMfaCodeRequest;
class SendFeedbackRequest;
class SendMessageRequest;
class UploadFileRequest;
class UploadPdfRequest;
class VerifyBackupCodeRequest;
class VerifyMfaCodeRequest;

// The one place requests to the service are made: it holds the
// application's network access manager and the signed-in user's token.
// The token is set when the program starts (from the saved sign-in) and at
// each sign-in and sign-out, and nowhere else: whatever later happens to the
// settings file, every request of this run goes out with this token.
// Every factory returns a new request without a parent, bound to the
// manager and to a copy of the token as it is now; the caller owns it
// (connect `finished`, exec, deleteLater). The multi-factor requests carry
// the token the caller gives instead, and the login-process requests none.
//
// Each token is one sign-in session (session()). Work done for the account
// that outlives the moment it starts in (a scan and its polls, an export, a
// PDF run, a chat answer) takes the session when it starts and makes each
// of its requests for it (the factories' `session` argument): they carry
// that session's token, whenever they are made, and end with it at the next
// sign-out or sign-in (Request::endWith). Without the argument a request
// carries the token of now and outlives a sign-out.
//
// Made on the first call of instance(), which the application makes on the
// GUI thread before anything else; used on that thread, except token(),
// which the event log reads from any thread.
class Provider : public QObject
{
    Q_OBJECT

public:
    static Provider* instance();

    QNetworkAccessManager* networkAccessManager();

    QString token() const;
    // Requests made earlier keep the token they were given. Ends the current
    // session (its work ends with it) and starts the token's own.
    void setToken(const QString& token);
    bool hasToken() const;
    // The sign-in of now; never null. Ended sessions stay valid objects.
    SignInSession* session() const { return m_session; }

    ClearChatHistoryRequest* createClearChatHistoryRequest(SignInSession* session = nullptr);
    CreateConversionRequest* createCreateConversionRequest(SignInSession* session = nullptr);
    CreateVuzaFromStrokesRequest* createCreateVuzaFromStrokesRequest(SignInSession* session = nullptr);
    CreateVuzaRequest* createCreateVuzaRequest(SignInSession* session = nullptr);
    DeletePdfRequest* createDeletePdfRequest(SignInSession* session = nullptr);
    GenerateLoginProcessIdRequest* createGenerateLoginProcessIdRequest();
    GetConversionOutputRequest* createGetConversionOutputRequest(SignInSession* session = nullptr);
    GetConversionRequest* createGetConversionRequest(SignInSession* session = nullptr);
    GetLoginProcessStatusRequest* createGetLoginProcessStatusRequest();
    GetPdfRequest* createGetPdfRequest(SignInSession* session = nullptr);
    GetPdfsRequest* createGetPdfsRequest(SignInSession* session = nullptr);
    GetUserRequest* createGetUserRequest(SignInSession* session = nullptr);
    ResendMfaCodeRequest* createResendMfaCodeRequest(const QString& mfaToken);
    SendFeedbackRequest* createSendFeedbackRequest(SignInSession* session = nullptr);
    SendMessageRequest* createSendMessageRequest(SignInSession* session = nullptr);
    UploadFileRequest* createUploadFileRequest(SignInSession* session = nullptr);
    UploadPdfRequest* createUploadPdfRequest(SignInSession* session = nullptr);
    VerifyBackupCodeRequest* createVerifyBackupCodeRequest(const QString& mfaToken);
    VerifyMfaCodeRequest* createVerifyMfaCodeRequest(const QString& mfaToken);
    // A repeater that owns a new vuza request; the executor sends it (with
    // the vuza id it captured).
    RequestRepeater* createGetVuzaRequestRepeater(RequestRepeater::Executor executor,
                                                  SignInSession* session = nullptr);

    ~Provider() override;

private:
    Provider();

    // A request of class R with the session's token, ending with it; with
    // no session, with the token of now.
    template <class R> R* make(SignInSession* session);

    BoundedNetworkManager manager;
    mutable QMutex m_tokenMutex;
    QString m_token;
    SignInSession* m_session;
};

} // namespace VelquorAPI
