#pragma once
// The bridge to the editor page against a small fake page that records its
// calls (tst_webviewwrapper_page.html, in each test's resources as
// "qrc:/fake/editor.html"): a view on screen with its bridge, and what the
// page was called with.

#include "pagescript.h"
#include "webviewwrapper.h"

#include <QSignalSpy>
#include <QWebEngineView>

#include <memory>

namespace {

const QUrl kFakePage(QStringLiteral("qrc:/fake/editor.html"));

// The page's calls so far, oldest first; of one function when it is named.
QVariantList calls(QWebEngineView* view, const QString& function = QString())
{
    QVariantList out;
    for (const QVariant& call : evaluate(view, QStringLiteral("window.calls")).toList()) {
        if (function.isEmpty() || call.toMap().value(QStringLiteral("fn")).toString() == function)
            out << call;
    }
    return out;
}

struct Fixture
{
    std::unique_ptr<QWebEngineView> view;
    std::unique_ptr<WebViewWrapper> bridge;

    explicit Fixture(int flags = 0, const QUrl& page = kFakePage)
        : view(new QWebEngineView)
    {
        view->resize(400, 300);
        bridge.reset(new WebViewWrapper(view.get(), page, flags));
        // Shown: the engine puts a hidden page's renderer at a low priority,
        // which a busy machine starves.
        view->show();
    }

    bool waitLoaded()
    {
        if (bridge->isLoaded())
            return true;
        QSignalSpy spy(bridge.get(), &WebViewWrapper::loadFinished);
        return spy.wait(15000);
    }
};

} // namespace
