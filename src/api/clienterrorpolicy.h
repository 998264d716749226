#pragma once

#include "errorpolicy.h"

namespace VelquorAPI {

// The policy of the multi-factor checks: every client error (400..499)
// keeps the service's whole error list beside the network error, so that a
// wrong or expired code reaches the page in the service's own words; no
// entry ends the handling early.
ErrorPolicy clientErrorsKept();

} // namespace VelquorAPI
