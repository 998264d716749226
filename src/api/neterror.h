#pragma once

#include <QString>

namespace VelquorAPI {

// The network outcome of one reply: a QNetworkReply::NetworkError value
// (0: no error) and the reply's error text.
struct NetError
{
    int code = 0;
    QString text;

    bool isError() const { return code != 0; }
    // A time-out or a cancelled operation (codes 4 and 5), nothing else.
    bool isTimeout() const;
};

} // namespace VelquorAPI
