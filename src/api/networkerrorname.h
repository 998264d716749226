#pragma once

#include <QNetworkReply>
#include <QString>

// The enumerator's name of a reply's network error ("ContentNotFoundError"),
// as log lines show it.
QString networkErrorName(QNetworkReply::NetworkError error);
