#pragma once

namespace standin {

class StandinService;

// Installs every route of the service protocol that the stand-in knows.
// Each area of the protocol has a registration function of its own, called
// from here; tests may also install single areas.
void registerServiceRoutes(StandinService& service);

} // namespace standin
