// The value types the settings keep (and the downloaded-picture list that
// travels between threads): read from any bytes, each directly and as the
// settings file holds it (a QVariant of the stream version QSettings
// writes). A preset read is always within what the settings dialog offers.
//
// Input: the way of reading (one byte), then the stream.

#include "fuzzsupport.h"

#include "downloadedimageinfo.h"
#include "preset.h"
#include "resultformat.h"
#include "rowmemory.h"
#include "shortcut.h"
#include "usersetting.h"
#include "velquorvuza.h"

#include <QDataStream>
#include <QVariant>

namespace {

void checkPreset(const Preset& preset)
{
    FUZZ_CHECK(preset.dpi >= Preset::kMinDpi && preset.dpi <= Preset::kMaxDpi);
    FUZZ_CHECK(preset.fontSize >= Preset::kMinFontSize && preset.fontSize <= Preset::kMaxFontSize);
    FUZZ_CHECK(preset.textColor().isValid());
    FUZZ_CHECK(preset.backgroundColor().isValid());
}

// Whether a stored variant names one of the application's value types.
bool isOwnType(const QByteArray& bytes)
{
    static const QByteArrayList own = {"VelquorVuza", "utils::shortcuts::Shortcut", "utils::ResultFormat",
                                       "Preset", "utils::PRESETS", "utils::UserSetting", "utils::ROW_MEMORY",
                                       "DownloadedImageInfo", "DownloadedImageInfoList"};
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 type = 0;
    QByteArray name;
    in >> type >> name;
    // The name is stored with its terminating zero.
    return type == 127 && in.status() == QDataStream::Ok && own.contains(name.constData());
}

template <class T> T readDirectly(QDataStream& in)
{
    T value;
    in >> value;
    return value;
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
    fuzz::InputReader input(data, size);
    const quint8 way = input.byte();
    const QByteArray bytes = input.rest();
    QDataStream in(bytes);
    switch (way % 8) {
    case 0:
        checkPreset(readDirectly<Preset>(in));
        break;
    case 1:
        readDirectly<utils::ResultFormat>(in);
        break;
    case 2:
        readDirectly<utils::ROW_MEMORY>(in);
        break;
    case 3:
        readDirectly<utils::shortcuts::Shortcut>(in);
        break;
    case 4:
        readDirectly<utils::UserSetting>(in);
        break;
    case 5:
        readDirectly<VelquorVuza>(in);
        break;
    case 6:
        readDirectly<DownloadedImageInfoList>(in);
        break;
    default: {
        // As QSettings reads an "@Variant(...)" value, for the types of this
        // application (Qt's own containers trust their stored counts).
        in.setVersion(QDataStream::Qt_4_0);
        if (!isOwnType(bytes))
            break;
        QVariant value;
        in >> value;
        if (value.canConvert<Preset>() && value.userType() == qMetaTypeId<Preset>())
            checkPreset(value.value<Preset>());
        break;
    }
    }
    return 0;
}
