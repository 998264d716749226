// The records made from the service's JSON: vuzas (of a reply, a list page
// item or a search hit), PDFs, conversions and chat messages. Whatever the
// object holds, a vuza that is made compares, streams and reads back as
// itself, and its confidence is a finite number or unknown.
//
// Input: a JSON document; an object is read as each record, and so is every
// object in any array it holds one level down.

#include "fuzzsupport.h"

#include "velquorconversion.h"
#include "velquorpdf.h"
#include "velquorvuza.h"
#include "velquorvuzachatmsg.h"

#include <QBuffer>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

void checkVuza(const VelquorVuzaPtr& vuza)
{
    if (!vuza)
        return;
    FUZZ_CHECK(std::isfinite(vuza->confidence) || vuza->confidence == kUnknownConfidence);
    FUZZ_CHECK(*vuza == *vuza);
    vuza->isValid();
    vuza->hasLatex();
    vuza->hasContent();
    isChemistryText(vuza->displayText());
    hasListEnvironment(vuza->text);
    hasTabularEnvironment(vuza->text);
    vuza->webUrl();

    // What the vuzas file keeps reads back as the same vuza.
    VelquorVuza kept = *vuza;
    kept.status.clear();
    kept.imageUrl.clear();
    kept.renderedImageUrl.clear();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << kept;
    }
    VelquorVuza back;
    QDataStream in(bytes);
    in >> back;
    FUZZ_CHECK(in.status() == QDataStream::Ok);
    FUZZ_CHECK(back == kept);
}

void readObject(const QJsonObject& object)
{
    checkVuza(VelquorVuza::fromJson(object, QString(), 0, 0));
    checkVuza(VelquorVuza::fromJson(object, QStringLiteral("0a1b"), 1700000000, 0));
    checkVuza(VelquorVuza::fromSearchHit(object));
    if (const VelquorPDFPtr pdf = VelquorPDF::fromJson(object))
        pdf->isCompleted();
    if (const VelquorConversionPtr conversion = VelquorConversion::fromJson(object))
        conversion->isCompleted();
    VelquorVuzaChatMsg::fromJson(object);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    readObject(object);
    for (const QJsonValue& member : object) {
        if (member.isObject())
            readObject(member.toObject());
        for (const QJsonValue& item : member.toArray()) {
            if (item.isObject())
                readObject(item.toObject());
        }
    }
    return 0;
}
