#pragma once

namespace standin {

class StandinService;

// The pages the program opens in the browser, each a small page that says
// what the real service shows there: the accounts site's "/" (my account),
// "/signup", "/upgrade" and "/organizations"; the web site's "/privacy",
// "/terms", "/examples.pdf" (a one-page PDF) and its "/docs/quillon/..."
// guides; the web application's "/home" and its vuza and PDF pages.
// Installed after the protocol's routes, so that those win where a page's
// pattern would match one of them.
void registerPageRoutes(StandinService& service);

} // namespace standin
