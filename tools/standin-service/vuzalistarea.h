#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

namespace standin {

class ServiceState;
class StandinService;

// What the vuza list routes keep beside the vuzas themselves (those live in
// VuzaRecords, shared with recognition): the tombstones of deleted vuzas,
// the page size, and pictures a test scripted. Area data of ServiceState
// (lock it while reading or changing).
struct VuzaListArea
{
    struct Tombstone
    {
        QString accountId;
        QString modifiedAt; // the service's time text
    };

    // A scripted answer for one picture path ("/images/<id>/<name>"): any
    // status, any bytes (undecodable ones too). Slow answers: a Fault with a
    // delay on "GET /images/{id}/{name}".
    struct Picture
    {
        int status = 200;
        QByteArray bytes;
        QByteArray contentType = "image/bmp";
    };

    QMap<QString, Tombstone> tombstones; // by vuza id
    QMap<QString, Picture> pictures;     // by path
    // Items per page; a page grows beyond it rather than split the items of
    // one second.
    int pageSize = 50;
    // The last modification time handed out, in seconds: every change the
    // list routes make is later than everything listed before.
    qint64 lastIssued = 0;
};

// GET "/v1/vuzas" (paging by "modified_after" / "modified_before", with
// tombstones when "include_deleted" is "true"), PATCH and DELETE
// "/v1/vuzas/{id}", DELETE "/v1/vuzas", POST "/v1/vuzas/text", the search
// POST "/v1/search/vuzas", and the pictures the vuza records name, GET
// "/images/{id}/{name}".
void registerVuzaListRoutes(StandinService& service, ServiceState& state);

// For tests and the demo: adds a vuza of the account to the shared records
// (missing "id", "status", "created_at" and "modified_at" are filled in; a
// missing modification time lies in the past, a second after the account's
// latest, so that what the service stamps with the clock comes after it),
// and returns it as stored.
QJsonObject addListedVuza(ServiceState& state, const QString& accountId, QJsonObject vuza);

// Kept vuzas name their pictures at the address of the stand-in that made
// them. A stand-in that runs at another address (a new port) moves those
// addresses to its own base ("http://127.0.0.1:<port>"), and the vuzas it
// moved count as modified then, so a client that holds them syncs their new
// addresses. Returns how many vuzas moved.
int movePictureAddresses(ServiceState& state, const QUrl& base);
// The port most kept picture addresses name (0 for none): a stand-in that
// gets it again keeps every address its clients hold.
quint16 keptPicturePort(ServiceState& state);

// The picture addresses of a vuza on the stand-in at base ("http://host"):
// the original and the rendered result, both generated pictures unless a
// test scripted them.
QString originalPictureUrl(const QString& base, const QString& vuzaId);
QString renderedPictureUrl(const QString& base, const QString& vuzaId, int version = 0);

// An uncompressed 24-bit BMP of one colour.
QByteArray solidBitmap(int width, int height, quint32 rgb);

} // namespace standin
