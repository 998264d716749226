/*
 * Builds the JSON body of a milestone event.
 */
#include "milestoneevent.h"

#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"

QJsonObject milestoneEventBody(const QString& name, const QString& email)
{
    QJsonObject body;
    body.insert("app_id", utils::userId());
    body.insert("name", name);
    body.insert("platform", "windows");
    body.insert("version", utils::appVersion());
    // The caller's address wins over the stored one; with both empty the body has no "metadata"
    // key.
    const QString known = email.isEmpty() ? settings::kSavedEmail.value() : email;
    if (!known.isEmpty())
        body.insert("metadata", QJsonObject{{"user_email", known}});
    return body;
}
