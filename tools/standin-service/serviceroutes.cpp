#include "serviceroutes.h"

#include "servicestate.h"
#include "standinservice.h"

namespace standin {

void registerServiceRoutes(StandinService& service, ServiceState& state)
{
    registerClientReportRoutes(service, state);
}

} // namespace standin
