#include "velquorvuzachatmsg.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace {

// A JSON string as its UTF-8 bytes, a number or boolean as its text, anything
// else as empty bytes.
QByteArray bytesOf(const QJsonValue& value)
{
    if (value.isObject() || value.isArray() || value.isNull() || value.isUndefined())
        return QByteArray();
    return value.toVariant().toByteArray();
}

// The "type" of a JSON object text, and its "data" when the type is "text".
void readPart(const QByteArray& json, QString* type, QString* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isEmpty() || !document.isObject())
        return;
    const QJsonObject object = document.object();
    *type = object.value(QStringLiteral("type")).toString();
    if (*type == QLatin1String("text"))
        *text = object.value(QStringLiteral("data")).toString();
}

} // namespace

VelquorVuzaChatMsgPtr VelquorVuzaChatMsg::fromJson(const QJsonObject& object)
{
    auto message = std::make_shared<VelquorVuzaChatMsg>();
    message->id = object.value(QStringLiteral("id")).toString();
    message->query = bytesOf(object.value(QStringLiteral("query")));
    message->answer = bytesOf(object.value(QStringLiteral("answer")));
    message->askedAt = object.value(QStringLiteral("asked_at")).toString();
    message->answeredAt = object.value(QStringLiteral("answered_at")).toString();
    readPart(message->query, &message->queryType, &message->queryText);
    readPart(message->answer, &message->answerType, &message->answerText);
    return message->id.isEmpty() ? VelquorVuzaChatMsgPtr() : message;
}
