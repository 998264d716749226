#pragma once

#include "result.h"

#include <QString>

namespace VelquorAPI {

// The address the service keeps an exported file under.
struct UploadFileResult : Result
{
    bool isError() const override;
    bool isCompleted() const override;

    QString url;
};

} // namespace VelquorAPI
