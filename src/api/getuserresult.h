#pragma once

#include "result.h"

#include <QMetaType>
#include <QString>

#include <memory>

namespace VelquorAPI {

// Who the signed-in user is and how many recognitions are left.
struct GetUserResult : Result
{
    ~GetUserResult() override;

    QString username;
    bool hasRemainingVuzas = false; // the reply said how many are left
    int remainingVuzas = 0;
};

using GetUserResultPtr = std::shared_ptr<GetUserResult>;

} // namespace VelquorAPI

Q_DECLARE_METATYPE(VelquorAPI::GetUserResultPtr)
