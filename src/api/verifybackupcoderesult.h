#pragma once

#include "successresult.h"

#include <QStringList>

namespace VelquorAPI {

// Whether the service accepted a backup code, and the fresh set of backup
// codes when it made one.
struct VerifyBackupCodeResult : SuccessResult
{
    QStringList backupCodes;
};

} // namespace VelquorAPI
