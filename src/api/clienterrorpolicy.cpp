/*
 * Builds the policy by giving each status from 400 to 499 the Never test, which passes() answers
 * with false.
 */
#include "clienterrorpolicy.h"

namespace VelquorAPI {

ErrorPolicy clientErrorsKept()
{
    ErrorPolicy policy = ErrorPolicy::none();
    for (int status = 400; status < 500; ++status)
        policy.also(status, ErrorPolicy::Test::Never);
    policy.keepingWholeList();
    return policy;
}

} // namespace VelquorAPI
