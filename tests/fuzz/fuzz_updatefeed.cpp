// The updater's version file, as the web site (or anyone between) sends it:
// whatever it holds, the feed reads without harm, the production site in
// "url" becomes the current one, and an installer address passes the host
// check only when it names the current site's scheme, host and port.
//
// Input: which site is current (one byte: production, staging, a local
// stand-in over http), then the body.

#include "fuzzsupport.h"

#include "updaterules.h"

#include <QUrl>

namespace {

const QString kProduction = QStringLiteral("https://velquor.example");
const QString kSites[] = {kProduction, QStringLiteral("https://staging.velquor.example"),
                          QStringLiteral("http://127.0.0.1:4713")};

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
    const QString& site = kSites[input.byte() % 3];
    const updaterules::Feed feed = updaterules::parseFeed(input.rest(), kProduction, site);
    if (!feed.valid)
        return 0;
    if (site != kProduction)
        FUZZ_CHECK(!feed.url.contains(kProduction));
    FUZZ_CHECK(feed.sha256 == feed.sha256.toLower());
    FUZZ_CHECK(!updaterules::isNewer(feed.version, feed.version));

    const QUrl installer(feed.url);
    const QUrl siteUrl(site);
    if (updaterules::installerAddressProblem(installer, siteUrl).isEmpty()) {
        FUZZ_CHECK(installer.host().compare(siteUrl.host(), Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(installer.userInfo().isEmpty());
        FUZZ_CHECK(installer.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                   || siteUrl.scheme() == QLatin1String("http"));
    }
    return 0;
}
