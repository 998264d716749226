// Who the signed-in user is and how many recognitions are left.
#include "servicestate.h"
#include "standinservice.h"
#include "vuzaroutes.h"

namespace standin {

namespace {

// Answers from the account that authorize returned, so the numbers are those of the moment the
// request was authorised. Reading them takes nothing from the allowance.
Reply currentUser(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    return Reply::json(QJsonObject{{QStringLiteral("id"), auth.account.id},
                                   {QStringLiteral("email"), auth.account.email},
                                   {QStringLiteral("username"), auth.account.username},
                                   {QStringLiteral("remaining_vuzas"), auth.account.remainingVuzas}});
}

} // namespace

// The route goes through routeWithState, which passes the shared state to currentUser with each
// request.
void registerUserRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/user"), currentUser);
}

} // namespace standin
