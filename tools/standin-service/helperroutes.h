#pragma once

namespace standin {

class ServiceState;
class StandinService;

// The stand-in's own routes under "/standin/", for tests that drive the
// application from outside while the stand-in runs as a program:
// - POST "/standin/faults" {"method", "path", "status", "errors", "drop",
//   "cut", "unframed", "delay_ms", "times"}: a fault on the routes the method ("*" for any) and
//   path pattern match (see StandinService::setFault); DELETE "/standin/faults"
//   clears every fault.
// - POST "/standin/vuzas" with the account's bearer token: adds a vuza to
//   that account's list, as given ("latex", "text", "confidence",
//   "created_at", ...; the id and times are filled in when missing, a
//   modification time in the past: see addListedVuza); with
//   "original_color" or "rendered_color" ("#RRGGBB") it gets that picture,
//   one colour all over. Answers the vuza as stored.
void registerHelperRoutes(StandinService& service, ServiceState& state);

} // namespace standin
