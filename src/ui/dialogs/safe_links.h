#pragma once
// Links in text that comes from files or from the network open in the web browser only when they
// are web addresses (http or https); other schemes (file:, data:, custom handlers) are ignored.
// Markdown is shown without its raw HTML, and documents load no resources.

#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

class QLabel;

namespace qorvel {

// Opens an address outside the player; the default hands it to the desktop's web browser.
using UrlOpener = std::function<void(const QUrl&)>;

// Replaces the process's opener (tests observe what would be opened); returns the one before.
UrlOpener set_url_opener(UrlOpener opener);

// True for an absolute http or https address with a host.
bool is_web_url(const QUrl& url);

// Hands `url` to the opener when it is a web address; anything else is ignored (and logged).
// Returns whether it was handed on.
bool open_web_link(const QUrl& url);

// Makes a rich-text label's links go through open_web_link instead of opening by themselves.
void route_label_links(QLabel* label);

// A read-only text view whose links go through open_web_link: it never follows a link itself,
// renders Markdown without raw HTML, and never loads a resource by itself: a picture the text
// names is answered with a transparent pixel and any other resource with an empty value, except
// our own built-in pictures (qrc: addresses).
class SafeTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeTextBrowser(QWidget* parent = nullptr);

    // Shows `markdown` (GitHub dialect); HTML inside it is shown as plain text.
    void set_markdown_text(const QString& markdown);

protected:
    // The resource `name`: a built-in one (qrc:) as it is; else, never null, a transparent pixel
    // for a picture and an empty value for anything else.
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace qorvel
