/*
 * Gives GetUserResult its destructor, defaulted outside the header.
 */
#include "getuserresult.h"

namespace VelquorAPI {

GetUserResult::~GetUserResult() = default;

} // namespace VelquorAPI
