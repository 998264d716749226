#include "neterror.h"

#include <QNetworkReply>

namespace VelquorAPI {

bool NetError::isTimeout() const
{
    return code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError;
}

} // namespace VelquorAPI
