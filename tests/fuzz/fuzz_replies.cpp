// The reply handling of every request of the service: any status, content
// type and body, delivered in any number of pieces, gives exactly one answer
// and never reads out of bounds.
//
// The PDF listing is not here: it sends through a network access manager of
// its own. What it reads of a reply (PDF records) is fuzzed with the records.
//
// Input: the request, the status, the content type and the number of pieces
// (one byte each), then the body.

#include "cannednetwork.h"
#include "fuzzsupport.h"

#include "clearchathistoryrequest.h"
#include "createconversionrequest.h"
#include "createvuzafromstrokesrequest.h"
#include "createvuzarequest.h"
#include "deletepdfrequest.h"
#include "feedbackdata.h"
#include "generateloginprocessidrequest.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "getloginprocessstatusrequest.h"
#include "getpdfrequest.h"
#include "getuserrequest.h"
#include "getvuzarequest.h"
#include "resendmfacoderequest.h"
#include "sendfeedbackrequest.h"
#include "sendmessagerequest.h"
#include "sendmessageresult.h"
#include "uploadfilerequest.h"
#include "uploadpdfrequest.h"
#include "verifybackupcoderequest.h"
#include "verifymfacoderequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QPolygonF>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <vector>

using namespace VelquorAPI;

namespace {

const QByteArray kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "text/event-stream",
    "application/octet-stream",
    "",
};

QString uploadFile()
{
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile;
        f->open();
        f->write("%PDF-1.4\n%%EOF\n");
        f->flush();
        return f;
    }();
    return file->fileName();
}

// Makes the request on the manager and sends it.
using Send = std::function<Request*(QNetworkAccessManager*)>;

template <class R, class... Args> Send sender(Args... args)
{
    return [=](QNetworkAccessManager* network) {
        auto* request = new R(network, QStringLiteral("fuzz-token"));
        request->exec(args...);
        return static_cast<Request*>(request);
    };
}

const std::vector<Send>& senders()
{
    static const std::vector<Send> all = {
        sender<ClearChatHistoryRequest>(QStringLiteral("a1")),
        sender<CreateConversionRequest>(QStringLiteral("p1"), QStringLiteral("paper"), QStringLiteral("docx")),
        [](QNetworkAccessManager* network) {
            auto* request = new CreateConversionRequest(network, QStringLiteral("fuzz-token"));
            request->execText(QStringLiteral("# x"), QStringLiteral("notes"), QStringLiteral("pdf"));
            return static_cast<Request*>(request);
        },
        sender<CreateVuzaFromStrokesRequest>(
            QVector<QPolygonF>{QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(4, 5)})}),
        sender<CreateVuzaRequest>(QByteArray("\x89PNG"), QByteArray("{}")),
        sender<DeletePdfRequest>(QStringLiteral("p1")),
        [](QNetworkAccessManager* network) {
            auto* request = new GenerateLoginProcessIdRequest(network);
            request->exec(QStringLiteral("client"));
            return static_cast<Request*>(request);
        },
        sender<GetConversionOutputRequest>(QStringLiteral("/v1/conversions/c1.docx")),
        sender<GetConversionRequest>(QStringLiteral("c1")),
        [](QNetworkAccessManager* network) {
            auto* request = new GetLoginProcessStatusRequest(network);
            request->exec(QStringLiteral("uuid"), QStringLiteral("client"));
            return static_cast<Request*>(request);
        },
        sender<GetPdfRequest>(QStringLiteral("p1")),
        sender<GetUserRequest>(),
        sender<GetVuzaRequest>(QStringLiteral("a1")),
        sender<ResendMfaCodeRequest>(),
        sender<SendFeedbackRequest>(FeedbackData{QStringLiteral("text"), QStringLiteral("bug"), QStringLiteral("ocr"), {}}),
        sender<SendMessageRequest>(QStringLiteral("a1"), QStringLiteral("x^2"), QStringLiteral("why?")),
        sender<UploadFileRequest>(QByteArray("data")),
        [](QNetworkAccessManager* network) {
            auto* request = new UploadPdfRequest(network, QStringLiteral("fuzz-token"));
            request->exec(uploadFile(), QByteArray("{}"));
            return static_cast<Request*>(request);
        },
        sender<VerifyBackupCodeRequest>(QStringLiteral("12345678")),
        sender<VerifyMfaCodeRequest>(QStringLiteral("123456")),
    };
    return all;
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
    const Send& send = senders()[input.byte() % senders().size()];
    const unsigned char statusChoice = input.byte();
    const QByteArray& contentType = kContentTypes[input.byte() % std::size(kContentTypes)];
    const int count = input.byte() % 8 + 1;

    fuzz::CannedNetworkAccessManager network;
    fuzz::setStatus(network.answer, statusChoice);
    network.answer.contentType = contentType;
    network.answer.chunks = fuzz::piecesOf(input.rest(), count);

    std::unique_ptr<Request> request(send(&network));
    QSignalSpy spy(request.get(), &Request::finished);
    // Each piece and the end arrive in an event of their own.
    for (int round = 0; round < count + 4; ++round)
        QCoreApplication::processEvents();
    FUZZ_CHECK(network.sent == 1);
    FUZZ_CHECK(!spy.isEmpty());
    for (const QList<QVariant>& answer : qAsConst(spy))
        FUZZ_CHECK(answer.first().value<ResultPtr>() != nullptr);
    // The chat stream answers with the text so far as events arrive, then
    // once more at its end; every other request answers once.
    if (auto* chat = qobject_cast<SendMessageRequest*>(request.get())) {
        const auto last = std::dynamic_pointer_cast<SendMessageResult>(spy.last().first().value<ResultPtr>());
        FUZZ_CHECK(last && (last->done || last->isError()));
        Q_UNUSED(chat);
    } else {
        FUZZ_CHECK(spy.count() == 1);
    }
    request.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
