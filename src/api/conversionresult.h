#pragma once

#include "result.h"
#include "velquorconversion.h"

#include <QJsonObject>

namespace VelquorAPI {

// One conversion job: the answer of its creation and of every poll.
struct ConversionResult : Result
{
    bool isError() const override;
    // Every format of the conversion has been converted.
    bool isCompleted() const override;

    // Takes the reply's "conversion" object. Returns the warning that
    // explains a missing or unusable record, or an empty text when it was
    // read.
    QString readConversion(const QJsonObject& reply);

    VelquorConversionPtr conversion;
};

} // namespace VelquorAPI
