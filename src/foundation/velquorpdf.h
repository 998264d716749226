#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

class VelquorPDF;
using VelquorPDFPtr = std::shared_ptr<VelquorPDF>;

// A PDF document uploaded to the service for conversion.
class VelquorPDF
{
public:
    // Empty when the object has no id.
    static VelquorPDFPtr fromJson(const QJsonObject& object);

    bool isCompleted() const;

    QString id;
    QString status;
    QString inputFile;
    QMap<QString, QString> outputFormats; // format key to output, "pdf" not included
    QString pdf;                          // "output_formats"."pdf"
};
