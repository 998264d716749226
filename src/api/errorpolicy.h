#pragma once

#include <QVector>

namespace VelquorAPI {

struct ApiError;

// What a request class does with the service's error list when its reply
// failed with an HTTP error: which statuses it examines, which test the
// first entry must pass, and what it keeps. The one reply handler of
// Request applies it; each class only picks its policy.
//
//   ErrorPolicy::limits(ErrorPolicy::Test::MaxLimitOrDelinquent)   // 403 / 429
//   ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit).also(404, ErrorPolicy::Test::RateLimit).keepingWholeList()
//   ErrorPolicy::none()                                           // no status examined
struct ErrorPolicy
{
    enum class Test {
        Never,                // no entry matches
        MaxLimit,             // ApiError::isMaxLimitError
        MaxLimitOrDelinquent, // isMaxLimitError or isDelinquentError
        RateLimit,            // ApiError::isRateLimitError
        Any,                  // every entry matches
    };

    struct Rule
    {
        int status;
        Test test;
    };

    // The examined statuses, each with the test of its first entry. A
    // match ends the handling with that entry in the result, logged as
    // "Found 403." for status 403 and "Found 429." for every other status.
    QVector<Rule> rules;
    // The whole list goes into the result before the test, and stays there
    // on the "Net error:" path too; otherwise only a matching first entry
    // is kept.
    bool keepWholeList = false;
    // Log a match ("Found 403." / "Found 429." and the entry's message).
    bool logMatch = true;

    // The address holds what only its owner may see (a login id with its
    // client id): a failure is logged and reported by the error's name,
    // never by the reply's error text, which repeats the address.
    bool secretAddress = false;
    // No status examined: every failed reply is a plain network error.
    static ErrorPolicy none();
    // 403 with the given test, 429 with the rate-limit test.
    static ErrorPolicy limits(Test test403);

    ErrorPolicy& also(int status, Test test);
    ErrorPolicy& keepingWholeList();
    ErrorPolicy& silent();
    ErrorPolicy& withSecretAddress();

    // The rule for a status, or nullptr when the status is not examined.
    const Rule* ruleFor(int status) const;
    static bool passes(Test test, const ApiError& error);
};

} // namespace VelquorAPI
