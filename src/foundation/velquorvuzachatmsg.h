#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class VelquorVuzaChatMsg;
using VelquorVuzaChatMsgPtr = std::shared_ptr<VelquorVuzaChatMsg>;

// One question and its answer in a vuza's chat.
class VelquorVuzaChatMsg
{
public:
    // Empty when the object has no id.
    static VelquorVuzaChatMsgPtr fromJson(const QJsonObject& object);

    QString id;
    QByteArray query;  // UTF-8 of the JSON text the service sent
    QByteArray answer; // same form
    QString askedAt;   // the service's time text, not parsed
    QString answeredAt;
    QString queryType;
    QString queryText; // when queryType is "text"
    QString answerType;
    QString answerText; // when answerType is "text"
};
