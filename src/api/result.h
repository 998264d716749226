#pragma once

#include "apierror.h"
#include "neterror.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

namespace VelquorAPI {

// The answer of one request. Each request class answers with its own
// subclass; receivers that need it cast down (std::dynamic_pointer_cast).
struct Result
{
    virtual ~Result();

    // A network error (HTTP error statuses included) or service errors.
    // Subclasses add their own tests and call this one first.
    virtual bool isError() const;
    // Whether the service's work is finished; subclasses whose work runs
    // in stages test their status here.
    virtual bool isCompleted() const;

    NetError netError;
    QVector<ApiError> apiErrors;
    QString message;
};

using ResultPtr = std::shared_ptr<Result>;

} // namespace VelquorAPI

Q_DECLARE_METATYPE(VelquorAPI::ResultPtr)
