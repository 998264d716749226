#pragma once

#include <QDataStream>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>

class VelquorVuza;
using VelquorVuzaPtr = std::shared_ptr<VelquorVuza>;

// The status of a vuza whose recognition is finished.
extern const QString kVuzaStatusCompleted;

// A confidence nobody knows (shown as a full grey bar).
constexpr double kUnknownConfidence = -1.0;
// The confidence as read from the service or a file: a value that is not a
// finite number is unknown.
double knownConfidence(double confidence);

// One recognised capture as the service keeps it. Always held through
// VelquorVuzaPtr; a changed vuza is a new record.
class VelquorVuza
{
public:
    VelquorVuza() = default;
    explicit VelquorVuza(const QString& id);
    VelquorVuza(const QString& id, qint64 modifiedAt, qint64 createdAt);

    // The vuza a service object describes; an empty id argument and zero
    // times are taken from the object. Empty when the result has no id or a
    // time is missing or unreadable.
    static VelquorVuzaPtr fromJson(const QJsonObject& object, const QString& id, const qint64& modifiedAt,
                                   const qint64& createdAt);
    // The vuza of one hit of a search reply (its "_source").
    static VelquorVuzaPtr fromSearchHit(const QJsonObject& hit);

    // The vuza's page in the web application.
    QUrl webUrl() const;

    bool isValid() const;
    bool hasLatex() const;
    bool hasContent() const;
    // The text, or the LaTeX when there is no text.
    QString displayText() const;

    // Equal content: the status is not compared, confidences in tenths.
    bool operator==(const VelquorVuza& other) const;
    bool operator!=(const VelquorVuza& other) const { return !(*this == other); }
    bool hasSameRenderedImage(const VelquorVuza& other) const;

    QString id; // lower case when it comes from the service
    QString latex;
    QString text;
    QString status;
    double confidence = 0.0;
    qint64 modifiedAt = 0; // seconds since 1970-01-01 00:00 UTC
    qint64 createdAt = 0;
    QString imageUrl;
    QString renderedImageUrl;
};

// Orders of the vuza store's sets: by id, and by creation time then id.
bool vuzaIdLess(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b);
bool vuzaCreatedLess(const VelquorVuzaPtr& a, const VelquorVuzaPtr& b);

// Id, LaTeX, text, confidence and both times; status and picture addresses
// are not kept.
QDataStream& operator<<(QDataStream& out, const VelquorVuza& vuza);
QDataStream& operator>>(QDataStream& in, VelquorVuza& vuza);

// Case-insensitive detectors on a vuza's text.
bool isChemistryText(const QString& text);
bool hasListEnvironment(const QString& text);
bool hasTabularEnvironment(const QString& text);

Q_DECLARE_METATYPE(VelquorVuza)
Q_DECLARE_METATYPE(VelquorVuzaPtr)
