/*
 * Builds requests around one network manager and the current sign-in. Factories that accept a
 * session go through make(), which picks the token and ties the request to that session;
 * login-process and multi-factor requests are constructed directly and are tied to none. The token
 * is held twice, in m_token and in the session object: token() reads the first under the mutex,
 * make() uses the second when it is given a session. setToken() renews both before it ends the old
 * session.
 */
#include "provider.h"

#include "clearchathistoryrequest.h"
#include "createconversionrequest.h"
#include "createvuzafromstrokesrequest.h"
#include "createvuzarequest.h"
#include "deletepdfrequest.h"
#include "generateloginprocessidrequest.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "getloginprocessstatusrequest.h"
#include "getpdfrequest.h"
#include "getpdfsrequest.h"
#include "getuserrequest.h"
#include "getvuzarequest.h"
#include "resendmfacoderequest.h"
#include "sendfeedbackrequest.h"
#include "sendmessagerequest.h"
#include "uploadfilerequest.h"
#include "uploadpdfrequest.h"
#include "verifybackupcoderequest.h"
#include "verifymfacoderequest.h"

#include <QMutexLocker>

#include <memory>

namespace VelquorAPI {

// The first session carries an empty token, so session() has an object to return before any
// setToken().
Provider::Provider() : m_session(new SignInSession(QString(), this)) {}

Provider::~Provider() = default;

Provider* Provider::instance()
{
    static Provider provider;
    return &provider;
}

QNetworkAccessManager* Provider::networkAccessManager()
{
    return &manager;
}

QString Provider::token() const
{
    // The copy is made while the lock is held, so a reader on another thread never sees a
    // half-written string.
    QMutexLocker locker(&m_tokenMutex);
    return m_token;
}

void Provider::setToken(const QString& token)
{
    {
        // The inner block releases the mutex before the old session ends. It is not recursive, so
        // code that runs from end() and calls token() would otherwise deadlock.
        QMutexLocker locker(&m_tokenMutex);
        m_token = token;
    }
    SignInSession* ended = m_session;
    // The new session is in place before end() runs, so whatever reacts to the end already gets
    // the new session and token. The old one is not deleted here; it stays a child of the
    // provider, and requests that still point to it can ask whether it has ended.
    m_session = new SignInSession(token, this);
    ended->end();
}

template <class R> R* Provider::make(SignInSession* session)
{
    // A given session's token wins even if another sign-in has followed since; m_token is read
    // only without a session.
    auto* request = new R(&manager, session ? session->token() : token(), nullptr);
    // For a session that has already ended, this silences the request at once; the caller still
    // gets an object, but it sends nothing to the service. A null session leaves it untied.
    request->endWith(session);
    return request;
}

bool Provider::hasToken() const
{
    return !token().isEmpty();
}

ClearChatHistoryRequest* Provider::createClearChatHistoryRequest(SignInSession* session)
{
    return make<ClearChatHistoryRequest>(session);
}

CreateConversionRequest* Provider::createCreateConversionRequest(SignInSession* session)
{
    return make<CreateConversionRequest>(session);
}

CreateVuzaFromStrokesRequest* Provider::createCreateVuzaFromStrokesRequest(SignInSession* session)
{
    return make<CreateVuzaFromStrokesRequest>(session);
}

CreateVuzaRequest* Provider::createCreateVuzaRequest(SignInSession* session)
{
    return make<CreateVuzaRequest>(session);
}

DeletePdfRequest* Provider::createDeletePdfRequest(SignInSession* session)
{
    return make<DeletePdfRequest>(session);
}

GenerateLoginProcessIdRequest* Provider::createGenerateLoginProcessIdRequest()
{
    return new GenerateLoginProcessIdRequest(&manager, nullptr);
}

GetConversionOutputRequest* Provider::createGetConversionOutputRequest(SignInSession* session)
{
    return make<GetConversionOutputRequest>(session);
}

GetConversionRequest* Provider::createGetConversionRequest(SignInSession* session)
{
    return make<GetConversionRequest>(session);
}

GetLoginProcessStatusRequest* Provider::createGetLoginProcessStatusRequest()
{
    return new GetLoginProcessStatusRequest(&manager, nullptr);
}

GetPdfRequest* Provider::createGetPdfRequest(SignInSession* session)
{
    return make<GetPdfRequest>(session);
}

GetPdfsRequest* Provider::createGetPdfsRequest(SignInSession* session)
{
    return make<GetPdfsRequest>(session);
}

GetUserRequest* Provider::createGetUserRequest(SignInSession* session)
{
    return make<GetUserRequest>(session);
}

ResendMfaCodeRequest* Provider::createResendMfaCodeRequest(const QString& mfaToken)
{
    return new ResendMfaCodeRequest(&manager, mfaToken, nullptr);
}

SendFeedbackRequest* Provider::createSendFeedbackRequest(SignInSession* session)
{
    return make<SendFeedbackRequest>(session);
}

SendMessageRequest* Provider::createSendMessageRequest(SignInSession* session)
{
    return make<SendMessageRequest>(session);
}

UploadFileRequest* Provider::createUploadFileRequest(SignInSession* session)
{
    return make<UploadFileRequest>(session);
}

UploadPdfRequest* Provider::createUploadPdfRequest(SignInSession* session)
{
    return make<UploadPdfRequest>(session);
}

VerifyBackupCodeRequest* Provider::createVerifyBackupCodeRequest(const QString& mfaToken)
{
    return new VerifyBackupCodeRequest(&manager, mfaToken, nullptr);
}

VerifyMfaCodeRequest* Provider::createVerifyMfaCodeRequest(const QString& mfaToken)
{
    return new VerifyMfaCodeRequest(&manager, mfaToken, nullptr);
}

RequestRepeater* Provider::createGetVuzaRequestRepeater(RequestRepeater::Executor executor, SignInSession* session)
{
    // The repeater takes the request as its child once it stands; until
    // then (it refuses an empty executor) the request is ours to free.
    std::unique_ptr<GetVuzaRequest> request(make<GetVuzaRequest>(session));
    auto* repeater = new RequestRepeater(request.get(), std::move(executor));
    // Given up only after the constructor has returned: from here the repeater is the sole owner,
    // and a second delete at the end of the scope is avoided.
    request.release();
    return repeater;
}

} // namespace VelquorAPI
