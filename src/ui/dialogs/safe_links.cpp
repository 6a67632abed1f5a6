#include "ui/dialogs/safe_links.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLoggingCategory>
#include <QTextCursor>
#include <QTextDocument>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_links, "qorvel.links")

UrlOpener& opener() {
    static UrlOpener current = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return current;
}

} // namespace

UrlOpener set_url_opener(UrlOpener next) {
    UrlOpener before = std::move(opener());
    opener() = std::move(next);
    return before;
}

bool is_web_url(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool open_web_link(const QUrl& url) {
    if (!is_web_url(url)) {
        qCInfo(lc_links) << "link not opened (not a web address):" << url.toDisplayString();
        return false;
    }
    if (opener())
        opener()(url);
    return true;
}

void route_label_links(QLabel* label) {
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { open_web_link(QUrl(link)); });
}

SafeTextBrowser::SafeTextBrowser(QWidget* parent)
    : QTextBrowser(parent) {
    // The view never navigates: every activated link, by mouse or keyboard, comes here.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { open_web_link(url); });
}

void SafeTextBrowser::set_markdown_text(const QString& markdown) {
    document()->setMarkdown(markdown,
                            QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                            QTextDocument::MarkdownNoHTML));
    moveCursor(QTextCursor::Start); // shown from its beginning
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& name) {
    Q_UNUSED(type);
    Q_UNUSED(name);
    return {};
}

} // namespace qorvel
