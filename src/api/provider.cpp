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

Provider::Provider() = default;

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
    QMutexLocker locker(&m_tokenMutex);
    return m_token;
}

void Provider::setToken(const QString& token)
{
    QMutexLocker locker(&m_tokenMutex);
    m_token = token;
}

bool Provider::hasToken() const
{
    return !token().isEmpty();
}

ClearChatHistoryRequest* Provider::createClearChatHistoryRequest()
{
    return new ClearChatHistoryRequest(&manager, token(), nullptr);
}

CreateConversionRequest* Provider::createCreateConversionRequest()
{
    return new CreateConversionRequest(&manager, token(), nullptr);
}

CreateVuzaFromStrokesRequest* Provider::createCreateVuzaFromStrokesRequest()
{
    return new CreateVuzaFromStrokesRequest(&manager, token(), nullptr);
}

CreateVuzaRequest* Provider::createCreateVuzaRequest()
{
    return new CreateVuzaRequest(&manager, token(), nullptr);
}

DeletePdfRequest* Provider::createDeletePdfRequest()
{
    return new DeletePdfRequest(&manager, token(), nullptr);
}

GenerateLoginProcessIdRequest* Provider::createGenerateLoginProcessIdRequest()
{
    return new GenerateLoginProcessIdRequest(&manager, nullptr);
}

GetConversionOutputRequest* Provider::createGetConversionOutputRequest()
{
    return new GetConversionOutputRequest(&manager, token(), nullptr);
}

GetConversionRequest* Provider::createGetConversionRequest()
{
    return new GetConversionRequest(&manager, token(), nullptr);
}

GetLoginProcessStatusRequest* Provider::createGetLoginProcessStatusRequest()
{
    return new GetLoginProcessStatusRequest(&manager, nullptr);
}

GetPdfRequest* Provider::createGetPdfRequest()
{
    return new GetPdfRequest(&manager, token(), nullptr);
}

GetPdfsRequest* Provider::createGetPdfsRequest()
{
    return new GetPdfsRequest(&manager, token(), nullptr);
}

GetUserRequest* Provider::createGetUserRequest()
{
    return new GetUserRequest(&manager, token(), nullptr);
}

ResendMfaCodeRequest* Provider::createResendMfaCodeRequest(const QString& mfaToken)
{
    return new ResendMfaCodeRequest(&manager, mfaToken, nullptr);
}

SendFeedbackRequest* Provider::createSendFeedbackRequest()
{
    return new SendFeedbackRequest(&manager, token(), nullptr);
}

SendMessageRequest* Provider::createSendMessageRequest()
{
    return new SendMessageRequest(&manager, token(), nullptr);
}

UploadFileRequest* Provider::createUploadFileRequest()
{
    return new UploadFileRequest(&manager, token(), nullptr);
}

UploadPdfRequest* Provider::createUploadPdfRequest()
{
    return new UploadPdfRequest(&manager, token(), nullptr);
}

VerifyBackupCodeRequest* Provider::createVerifyBackupCodeRequest(const QString& mfaToken)
{
    return new VerifyBackupCodeRequest(&manager, mfaToken, nullptr);
}

VerifyMfaCodeRequest* Provider::createVerifyMfaCodeRequest(const QString& mfaToken)
{
    return new VerifyMfaCodeRequest(&manager, mfaToken, nullptr);
}

RequestRepeater* Provider::createGetVuzaRequestRepeater(RequestRepeater::Executor executor)
{
    // The repeater takes the request as its child once it stands; until
    // then (it refuses an empty executor) the request is ours to free.
    auto request = std::make_unique<GetVuzaRequest>(&manager, token(), nullptr);
    auto* repeater = new RequestRepeater(request.get(), std::move(executor));
    request.release();
    return repeater;
}

} // namespace VelquorAPI
