#pragma once

#include <QJsonObject>
#include <QString>

// The body of a one-time milestone event ("install", "initial_login") posted
// to "/v1/events": the installation id, the name, the platform and the
// built-in version, and the e-mail given (else "SavedEmail") when one is
// known.
QJsonObject milestoneEventBody(const QString& name, const QString& email);
