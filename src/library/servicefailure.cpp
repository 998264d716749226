#include "servicefailure.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

QString serviceFailureReason(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QCoreApplication::translate("VuzasController", "the service answered with error %1").arg(status);
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
        return QCoreApplication::translate("VuzasController", "the connection to the service was lost");
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QCoreApplication::translate("VuzasController", "the service did not answer in time");
    default:
        return QCoreApplication::translate("VuzasController", "the service could not be reached");
    }
}

QString unreadableAnswerReason()
{
    return QCoreApplication::translate("VuzasController", "the service's answer could not be read");
}
