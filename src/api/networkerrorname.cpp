/*
 * Looks the enumerator's name up in Qt's meta-object data; a value without an enumerator gives an
 * empty text.
 */
#include "networkerrorname.h"

#include <QMetaEnum>

QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}
