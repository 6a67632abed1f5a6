#include "ui/dialogs/safe_links.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QTextCursor>
#include <QTextDocument>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_links, "qorvel.links")

// The largest built-in resource a text view reads (our pictures are a few KiB).
constexpr qint64 MAX_BUILT_IN_BYTES = 1024 * 1024;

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

// Qt's document reads a resource itself (a local file, a data: address) whenever the view
// answers with a null value, and its picture handler loads the file named by the text directly
// whenever the answer is no picture. So a picture is always answered with a picture: one of our
// own built-in pictures (qrc:) when the text names one, else a single transparent pixel; any
// other resource is an empty value.
QVariant SafeTextBrowser::loadResource(int type, const QUrl& name) {
    QByteArray bytes;
    if (name.scheme().compare(u"qrc", Qt::CaseInsensitive) == 0) {
        QFile built_in(u':' + name.path());
        if (built_in.open(QIODevice::ReadOnly) && built_in.size() <= MAX_BUILT_IN_BYTES)
            bytes = built_in.readAll();
    }
    if (type != QTextDocument::ImageResource)
        return bytes;
    QImage picture;
    if (!bytes.isEmpty())
        picture.loadFromData(bytes);
    if (picture.isNull()) {
        picture = QImage(1, 1, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
    }
    return picture;
}

} // namespace qorvel
