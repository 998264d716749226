/*
 * Wires the protocol's areas to one service by calling each area's registration function in turn.
 */
#include "serviceroutes.h"

#include "documentarea.h"
#include "feedbackarea.h"
#include "loginarea.h"
#include "pageroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "updatearea.h"
#include "vuzalistarea.h"
#include "vuzaroutes.h"

namespace standin {

void registerServiceRoutes(StandinService& service, ServiceState& state)
{
    // The order matters where patterns overlap: StandinService serves the first route that
    // matches, and registering the same method and pattern again replaces the earlier handler.
    registerClientReportRoutes(service, state);
    registerRecognitionRoutes(service, state);
    registerUserRoutes(service, state);
    registerChatRoutes(service, state);
    registerPdfRoutes(service, state);
    registerConversionRoutes(service, state);
    registerLoginRoutes(service, state);
    registerFeedbackRoutes(service, state);
    registerVuzaListRoutes(service, state);
    registerUpdateRoutes(service, state);
    registerPageRoutes(service);
}

} // namespace standin
