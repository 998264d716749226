#pragma once

#include "request.h"

#include <QByteArray>

namespace VelquorAPI {

// Recognises a captured picture: posts the JPEG and the recognition options
// as a multipart body to "/v1/vuzas-multipart". Answers with a VuzaResult and
// fills lastRequestInfo.
class CreateVuzaRequest : public Request
{
    Q_OBJECT

public:
    CreateVuzaRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // The picture as JPEG bytes and the options as a JSON document.
    void exec(const QByteArray& image, const QByteArray& options);

protected slots:
    void responseHandler();

private:
    bool m_wholeRequestSent = false;
};

} // namespace VelquorAPI
