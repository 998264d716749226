/*
 * Answers a fixed set of addresses with small HTML pages, and one more with a one-page PDF, so
 * that links opened by the application lead somewhere. A table gives each page's route pattern,
 * title and text. Page bytes and PDF are built once, at registration, and each handler keeps its
 * own copy, so requests share no changing state and need no lock. Table texts and the PDF's line
 * are inserted without escaping and must already suit their format.
 */
#include "pageroutes.h"

#include "standinservice.h"

namespace standin {

namespace {

// What a page of the real service is, for a newcomer who opens its address.
struct Page
{
    // A route pattern, not just an address: a segment in braces, such as {user}, matches a varying
    // part that the handler reads from pathParams.
    const char* path;
    const char* title;
    const char* text;
};

const Page kPages[] = {
    {"/", "My account",
     "The accounts site: the real service shows the signed-in account, its plan and its usage here."},
    {"/signup", "Sign up", "The real service creates a new account here."},
    {"/upgrade", "Upgrade",
     "The real service offers the paid plan here, after the allowance of recognitions is used up."},
    {"/organizations", "Organisations",
     "The real service shows the organisation's plan here, after its allowance is used up."},
    {"/privacy", "Privacy Policy", "The real web site shows the privacy policy here."},
    {"/terms", "Terms and Conditions", "The real web site shows the terms and conditions here."},
    {"/docs/quillon/windows-overview", "User Guide", "The real web site shows the program's user guide here."},
    {"/docs/quillon/mathml-word", "MathML in Word",
     "The real web site explains here how to paste the MathML (MS Word) text format into a Word document."},
    {"/docs/quillon/typora", "LaTeX in Typora", "The real web site explains here how to insert LaTeX into Typora."},
    {"/home", "Web application", "The real web application shows the user's vuzas here."},
    {"/{user}/vuzas/{id}", "A vuza", "The real web application shows this vuza here."},
    {"/{user}/pdfs/{id}/view", "A PDF", "The real web application shows this PDF and its conversions here."},
};

QByteArray pageHtml(const Page& page)
{
    return QByteArrayLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Stand-in: ") + page.title
        + QByteArrayLiteral("</title></head>\n<body><h1>") + page.title + QByteArrayLiteral("</h1>\n<p>") + page.text
        + QByteArrayLiteral("</p>\n<p>This page is served by the local stand-in for the cloud service "
                            "(tools/standin-service).</p></body></html>\n");
}

// A one-page PDF that shows a line of text.
QByteArray onePagePdf(const QByteArray& line)
{
    // The line becomes a PDF string in parentheses, so an unbalanced parenthesis or a backslash in
    // it would have to be escaped by the caller. The text starts 72 points from the left and from
    // the top of the 792-point page and does not wrap.
    const QByteArray content = "BT /F1 18 Tf 72 720 Td (" + line + ") Tj ET";
    // An object's number is its index plus one, and references such as "4 0 R" rely on this order,
    // so inserting an object in the middle means renumbering them.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of its first byte: the header
        // has 9 bytes, and object 1 therefore starts at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = pdf.size();
    // The table has one entry more than there are objects, for the free entry 0. Each entry must
    // be exactly 20 bytes long, which is why a space stands before the line break.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

void registerPageRoutes(StandinService& service)
{
    for (const Page& page : kPages) {
        const QByteArray html = pageHtml(page);
        // The page is captured by value, since the local is gone when requests arrive. Patterns
        // without {user} give an empty value below and pass the check.
        service.route(QStringLiteral("GET"), QString::fromLatin1(page.path), [html](const RecordedRequest& request) {
            // A user named like the protocol's own first segment is not a page.
            if (request.pathParams.value(QStringLiteral("user")) == QLatin1String("v1"))
                return Reply::errors(404, {QStringLiteral("not_found")});
            return Reply::raw(200, html, "text/html; charset=utf-8");
        });
    }
    const QByteArray examples = onePagePdf("Examples: the real web site has a PDF of formulas to capture here.");
    service.route(QStringLiteral("GET"), QStringLiteral("/examples.pdf"),
                  [examples](const RecordedRequest&) { return Reply::raw(200, examples, "application/pdf"); });
}

} // namespace standin
