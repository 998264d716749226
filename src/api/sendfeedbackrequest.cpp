/*
 * Builds one multipart form from the feedback texts and the readable attachments, posts it, and
 * lets the shared reply handler turn the answer into a plain Result. The form is handed to
 * postMultipart, which ties its life to the reply.
 */
#include "sendfeedbackrequest.h"

#include "multipartparts.h"
#include "osversion.h"
#include "serveraddresses.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>

namespace VelquorAPI {

SendFeedbackRequest::SendFeedbackRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString SendFeedbackRequest::className() const
{
    return QStringLiteral("SendFeedbackRequest");
}

void SendFeedbackRequest::exec(const FeedbackData& data)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    body->append(utils::makeTextPart(QStringLiteral("platform"), utils::osVersionText()));
    body->append(utils::makeTextPart(QStringLiteral("version"), utils::appVersion()));
    body->append(utils::makeTextPart(QStringLiteral("source"), QStringLiteral("quillon-win-lin")));
    body->append(utils::makeTextPart(QStringLiteral("text"), data.text));
    body->append(utils::makeTextPart(QStringLiteral("support_type"), data.supportType));
    body->append(utils::makeTextPart(QStringLiteral("category"), data.category));
    // The field number is the index in the list, not a count of parts: with three files and the
    // second unreadable, the form holds file0 and file2.
    for (int i = 0; i < data.files.size(); ++i) {
        // Lives for one pass only, so a part must not depend on it once the form is being sent.
        QFile file(data.files.at(i));
        if (!file.open(QIODevice::ReadOnly)) {
            warning() << "Can't open file:" << data.files.at(i);
            continue;
        }
        body->append(utils::makeFilePart(&file, QStringLiteral("file%1").arg(i)));
    }

    QNetworkRequest request = newRequest(QStringLiteral("/v1/user/feedback"));
    // Read here, so a timeout set after exec does not affect this send.
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = postMultipart(request, body);
    connect(reply, &QNetworkReply::finished, this, &SendFeedbackRequest::responseHandler);
}

void SendFeedbackRequest::responseHandler()
{
    auto result = std::make_shared<Result>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimitOrDelinquent);
    // No read step is set: the result carries nothing beyond errors.
    handleReply(result, how);
}

} // namespace VelquorAPI
