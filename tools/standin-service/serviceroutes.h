#pragma once

namespace standin {

class ServiceState;
class StandinService;

// Installs every route of the service protocol that the stand-in knows, all
// working on one shared state. The state must outlive the service's
// serving (declare it before the service, or stop the service first).
// Each area of the protocol has a registration function of its own, called
// from here; tests may also install single areas.
void registerServiceRoutes(StandinService& service, ServiceState& state);

// "/v1/logs" (usage events and log lines), "/v1/events" (milestone events),
// "/v1/user/ocr_feedback", and GET
// and PATCH "/v1/user/settings".
void registerClientReportRoutes(StandinService& service, ServiceState& state);

} // namespace standin
