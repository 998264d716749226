#pragma once

#include "feedbackdata.h"
#include "request.h"

namespace VelquorAPI {

// Sends the user's feedback with its attachments as one form; answers with
// a plain Result.
class SendFeedbackRequest : public Request
{
    Q_OBJECT

public:
    SendFeedbackRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // The form's fields: "platform", "version", "source", "text",
    // "support_type", "category", then "file<i>" for the i-th listed file
    // (counted from 0). A file that cannot be read is left out and leaves
    // its number unused; the feedback goes out all the same.
    void exec(const FeedbackData& data);

    // A send that transfers nothing for this long fails as a network error
    // (operation cancelled); tests shorten it before exec.
    static constexpr int kTransferTimeoutMs = 60000;
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

protected slots:
    void responseHandler();

private:
    int m_transferTimeoutMs = kTransferTimeoutMs;
};

} // namespace VelquorAPI
