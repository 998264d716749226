#pragma once

#include <QJsonObject>
#include <QString>

namespace standin {

class ServiceState;

// The part of the stand-in's state that a person builds up by using the
// program, kept in a file so that the program `velquor-standin` goes on
// where it stopped: accounts (passwords, plans, what is left of their
// allowance), the tokens issued to them, backup codes, vuzas with their
// pictures and chats, the tombstones of deleted vuzas, PDFs, conversions
// and exported files. Codes and processes of a sign-in under way, mails,
// faults and the request record are left out: they last one run.
//
// The file is JSON, written whole to a temporary name and renamed, so a
// stand-in stopped while writing leaves the file it had before.
QJsonObject stateToJson(ServiceState& state);
// Puts the saved state back into a stand-in whose state is still empty;
// false when the object is not a saved state.
bool stateFromJson(ServiceState& state, const QJsonObject& saved);

bool saveStateFile(ServiceState& state, const QString& path, QString* error = nullptr);
// False, with the reason, when the file cannot be read or is not a saved
// state; a missing file is not an error here (check before).
bool loadStateFile(ServiceState& state, const QString& path, QString* error = nullptr);

} // namespace standin
