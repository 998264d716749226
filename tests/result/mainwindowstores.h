#pragma once

// The vuza stores a main window of the tests reads: the in-process stand-in
// with its account signed in, the history store (no sync of its own while a
// test runs), the search store and the switch between them.

#include "../api/requesttestkit.h"

#include "provider.h"
#include "settingsaccessors.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"

#include <memory>

inline bool startMainWindowStores(requesttestkit::Standin& standin, std::unique_ptr<VuzasController>& history,
                                  std::unique_ptr<VuzasController>& search,
                                  std::unique_ptr<VuzaControllerSwitch>& switcher)
{
    if (!standin.start())
        return false;
    VelquorAPI::Provider::instance()->setToken(standin.token);
    utils::setAuthInfo(standin.account.email, standin.token);
    history = std::make_unique<VuzasController>(nullptr, &standin.network);
    search = std::make_unique<VuzasController>(nullptr, &standin.network);
    history->setSyncInterval(3600000);
    history->setUser(standin.account.email, standin.token);
    switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());
    return true;
}

// The same, held together, for a test's members.
struct MainWindowStores
{
    requesttestkit::Standin standin;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;

    bool start() { return startMainWindowStores(standin, history, search, switcher); }
    // The switch goes before the stores it reads.
    void stop()
    {
        switcher.reset();
        search.reset();
        history.reset();
    }
};
