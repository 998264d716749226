#pragma once

#include <QString>

// The JSON and query keys of the service's vuza list, shared by the list
// downloader and the vuza store.
namespace vuzakeys {

extern const QString kVuzas;           // "vuzas"
extern const QString kRemainingVuzas;  // "remaining_vuzas"
extern const QString kModifiedAt;      // "modified_at"
extern const QString kModifiedAfter;   // "modified_after"
extern const QString kModifiedBefore;  // "modified_before"
extern const QString kIncludeDeleted;  // "include_deleted"
extern const QString kId;              // "id"
extern const QString kDeleted;         // "deleted"

} // namespace vuzakeys
