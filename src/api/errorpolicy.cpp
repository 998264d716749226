/*
 * Builds and queries a table from HTTP status to the test an error must pass. A policy starts from
 * none or limits and is refined by chained setters, which change it in place and return it;
 * ruleFor and passes then answer for one reply.
 */
#include "errorpolicy.h"

#include "apierror.h"

namespace VelquorAPI {

ErrorPolicy ErrorPolicy::none()
{
    return ErrorPolicy();
}

ErrorPolicy ErrorPolicy::limits(Test test403)
{
    ErrorPolicy policy;
    policy.rules = {Rule{403, test403}, Rule{429, Test::RateLimit}};
    return policy;
}

ErrorPolicy& ErrorPolicy::also(int status, Test test)
{
    // Replacing keeps one rule per status, which matters because ruleFor stops at the first match:
    // limits(Test::MaxLimit).also(403, Test::Any) still has two rules, with Any for 403.
    for (Rule& rule : rules) {
        if (rule.status == status) {
            rule.test = test;
            return *this;
        }
    }
    rules.append(Rule{status, test});
    return *this;
}

ErrorPolicy& ErrorPolicy::keepingWholeList()
{
    keepWholeList = true;
    return *this;
}

ErrorPolicy& ErrorPolicy::silent()
{
    logMatch = false;
    return *this;
}

ErrorPolicy& ErrorPolicy::withSecretAddress()
{
    secretAddress = true;
    return *this;
}

// The pointer leads into rules, so it must not be used after the list has changed or the policy is
// gone.
const ErrorPolicy::Rule* ErrorPolicy::ruleFor(int status) const
{
    for (const Rule& rule : rules) {
        if (rule.status == status)
            return &rule;
    }
    return nullptr;
}

bool ErrorPolicy::passes(Test test, const ApiError& error)
{
    switch (test) {
    case Test::Never:
        return false;
    case Test::MaxLimit:
        return error.isMaxLimitError();
    case Test::MaxLimitOrDelinquent:
        return error.isMaxLimitError() || error.isDelinquentError();
    case Test::RateLimit:
        return error.isRateLimitError();
    case Test::Any:
        return true;
    }
    return false;
}

} // namespace VelquorAPI
