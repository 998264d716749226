#pragma once

#include "result.h"

#include <QStringList>

namespace VelquorAPI {

// Whether the service accepted a backup code, and the fresh set of backup
// codes when it made one.
struct VerifyBackupCodeResult : Result
{
    bool isError() const override;

    bool success = false;
    QStringList backupCodes;
};

} // namespace VelquorAPI
