#pragma once

#include "requestrepeater.h"

#include <QMutex>
#include "boundednetworkmanager.h"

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
    // Requests made earlier keep the token they were given.
    void setToken(const QString& token);
    bool hasToken() const;

    ClearChatHistoryRequest* createClearChatHistoryRequest();
    CreateConversionRequest* createCreateConversionRequest();
    CreateVuzaFromStrokesRequest* createCreateVuzaFromStrokesRequest();
    CreateVuzaRequest* createCreateVuzaRequest();
    DeletePdfRequest* createDeletePdfRequest();
    GenerateLoginProcessIdRequest* createGenerateLoginProcessIdRequest();
    GetConversionOutputRequest* createGetConversionOutputRequest();
    GetConversionRequest* createGetConversionRequest();
    GetLoginProcessStatusRequest* createGetLoginProcessStatusRequest();
    GetPdfRequest* createGetPdfRequest();
    GetPdfsRequest* createGetPdfsRequest();
    GetUserRequest* createGetUserRequest();
    ResendMfaCodeRequest* createResendMfaCodeRequest(const QString& mfaToken);
    SendFeedbackRequest* createSendFeedbackRequest();
    SendMessageRequest* createSendMessageRequest();
    UploadFileRequest* createUploadFileRequest();
    UploadPdfRequest* createUploadPdfRequest();
    VerifyBackupCodeRequest* createVerifyBackupCodeRequest(const QString& mfaToken);
    VerifyMfaCodeRequest* createVerifyMfaCodeRequest(const QString& mfaToken);
    // A repeater that owns a new vuza request; the executor sends it (with
    // the vuza id it captured).
    RequestRepeater* createGetVuzaRequestRepeater(RequestRepeater::Executor executor);

    ~Provider() override;

private:
    Provider();

    BoundedNetworkManager manager;
    mutable QMutex m_tokenMutex;
    QString m_token;
};

} // namespace VelquorAPI
