#include "serviceroutes.h"

#include "documentarea.h"
#include "feedbackarea.h"
#include "loginarea.h"
#include "servicestate.h"
#include "standinservice.h"

namespace standin {

void registerServiceRoutes(StandinService& service, ServiceState& state)
{
    registerClientReportRoutes(service, state);
    registerPdfRoutes(service, state);
    registerConversionRoutes(service, state);
    registerLoginRoutes(service, state);
    registerFeedbackRoutes(service, state);
}

} // namespace standin
