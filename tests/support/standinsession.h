#pragma once

// The in-process stand-in service as tests use it:
// started and given the program's requests, and accounts signed in on it.

#include "apihandler.h"
#include "metatypes.h"
#include "provider.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "standinservice.h"

#include <QNetworkAccessManager>

// Starts the service with every route; the program's requests go to it
// through `network`. False when it could not start.
inline bool startStandin(standin::StandinService& service, standin::ServiceState& state,
                         QNetworkAccessManager& network)
{
    metatypes::registerValueTypes();
    standin::registerServiceRoutes(service, state);
    if (!service.start())
        return false;
    qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
    qputenv("VELQUOR_ACCOUNTS_URL", service.url().toString().toUtf8());
    setNetworkAvailabilityCheck([] { return true; });
    APIHandler::setNetworkAccessManager(&network);
    return true;
}

// A new account signed in as the program signs in; its id and token.
struct SignedInAccount
{
    QString id;
    QString token;
};

inline SignedInAccount signInNewAccount(standin::ServiceState& state, const QString& email)
{
    const auto account = state.addAccount(email, QStringLiteral("pw"));
    const QString token = state.issueToken(account.id);
    utils::setAuthInfo(account.email, token);
    VelquorAPI::Provider::instance()->setToken(token);
    return {account.id, token};
}
