#include "serviceroutes.h"

#include "standinservice.h"

namespace standin {

void registerServiceRoutes(StandinService& service)
{
    Q_UNUSED(service);
}

} // namespace standin
