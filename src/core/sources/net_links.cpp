// Link extraction of core/sources/net_scan: the anchors of a directory index page read with the
// gumbo HTML5 parser, reference resolution (RFC 3986) and the folder scope of a listing.

#include "core/sources/net_scan.h"
#include "core/text_rules.h"
#include "core/url_split.h"

#include <algorithm>
#include <cstdlib>
#include <gumbo.h>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qorvel {

namespace {

// --- links --------------------------------------------------------------------------------

// Owns every block gumbo allocates for one parse and frees what is left in one go: gumbo's own
// tree destruction recurses once per nesting level, which a hostile page could make deep enough
// to overflow a worker's stack.
class GumboArena {
public:
    GumboArena() = default;
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena() {
        for (void* block : _live)
            std::free(block);
    }

    // Called from C: nothing may propagate. Gumbo cannot recover from a failed allocation.
    static void* allocate(void* self, size_t size) noexcept {
        void* block = std::malloc(size);
        try {
            if (block != nullptr)
                static_cast<GumboArena*>(self)->_live.insert(block);
        } catch (...) {
            block = nullptr;
        }
        if (block == nullptr)
            std::abort();
        return block;
    }
    static void deallocate(void* self, void* block) noexcept {
        if (block == nullptr)
            return;
        static_cast<GumboArena*>(self)->_live.erase(block);
        std::free(block);
    }

private:
    std::unordered_set<void*> _live;
};

bool inserted_by_parser(const GumboNode& node) {
    return (node.parse_flags &
            (GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
             GUMBO_INSERTION_ADOPTION_AGENCY_CLONED)) != 0;
}

// Collects (source offset, href) of every anchor written in the page. Iterative, so a deeply
// nested page cannot exhaust the stack.
void collect_anchors(const GumboNode* root, QList<std::pair<unsigned, QString>>& out) {
    QList<const GumboNode*> stack{root};
    while (!stack.isEmpty()) {
        const GumboNode* node = stack.takeLast();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_A && !inserted_by_parser(*node)) {
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                if (qstricmp(attr->name, "href") != 0 || attr->value == nullptr ||
                    attr->value[0] == '\0')
                    continue;
                const QString href = text::strip(QString::fromUtf8(attr->value));
                if (!href.isEmpty())
                    out.append({element.start_pos.offset, href});
                break;
            }
        }
        for (unsigned i = element.children.length; i-- > 0;)
            stack.append(static_cast<const GumboNode*>(element.children.data[i]));
    }
}

bool is_excluded_link(const QString& link) {
    static const QStringList prefixes{"#", "mailto:", "javascript:", "data:", "tel:"};
    return std::any_of(prefixes.cbegin(), prefixes.cend(),
                       [&](const QString& p) { return link.startsWith(p); });
}

// --- anchor tags ----------------------------------------------------------------------------

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_href(const QByteArray& b, qsizetype from, qsizetype to) {
    return to - from == 4 && qstrnicmp(b.constData() + from, "href", 4) == 0;
}

// Index just past the ">" that ends the tag whose name starts at `i` (HTML5 tag, attribute name
// and attribute value states: a quoted value may hold ">"), or -1 when the text ends first. When
// `href` is given it receives the raw text (quotes included) of the tag's first attribute named
// "href" whose value is not empty, or stays empty.
qsizetype tag_end(const QByteArray& b, qsizetype i, QByteArray* href = nullptr) {
    const qsizetype n = b.size();
    while (i < n && !is_html_space(b[i]) && b[i] != '/' && b[i] != '>')
        ++i; // tag name
    for (;;) {
        while (i < n && (is_html_space(b[i]) || b[i] == '/'))
            ++i; // before an attribute name ("/>" ends like ">")
        if (i >= n)
            return -1;
        if (b[i] == '>')
            return i + 1;
        const qsizetype name_start = i;
        ++i; // an attribute name may start with "="
        while (i < n && !is_html_space(b[i]) && b[i] != '/' && b[i] != '>' && b[i] != '=')
            ++i;
        const qsizetype name_end = i;
        while (i < n && is_html_space(b[i]))
            ++i;
        if (i >= n || b[i] != '=')
            continue;
        ++i;
        while (i < n && is_html_space(b[i]))
            ++i;
        if (i >= n)
            return -1;
        const qsizetype value_start = i;
        qsizetype value_length = 0;
        if (b[i] == '"' || b[i] == '\'') {
            const qsizetype close = b.indexOf(b[i], i + 1);
            if (close < 0)
                return -1;
            value_length = close - i - 1;
            i = close + 1;
        } else {
            while (i < n && !is_html_space(b[i]) && b[i] != '>')
                ++i;
            value_length = i - value_start;
        }
        if (href && href->isEmpty() && value_length > 0 && is_href(b, name_start, name_end))
            *href = b.mid(value_start, i - value_start);
    }
}

// The lower-cased name of the tag whose name starts at `i`.
QByteArray tag_name(const QByteArray& b, qsizetype i) {
    QByteArray name;
    for (; i < b.size() && !is_html_space(b[i]) && b[i] != '/' && b[i] != '>'; ++i)
        name.append(ascii_lower(b[i]));
    return name;
}

// Index of the "</name" that ends a script or style element's raw text, or -1.
qsizetype raw_text_end(const QByteArray& b, qsizetype i, const QByteArray& name) {
    const QByteArray closing = "</" + name;
    for (;;) {
        const qsizetype at = b.indexOf("</", i);
        if (at < 0)
            return -1;
        const qsizetype after = at + closing.size();
        if (after < b.size() &&
            qstrnicmp(b.constData() + at, closing.constData(), closing.size()) == 0 &&
            (is_html_space(b[after]) || b[after] == '/' || b[after] == '>'))
            return at;
        i = at + 2;
    }
}

// Index just past the end of a comment or other markup declaration starting at `i` ("<!"), or
// -1 when it runs to the end of the text.
qsizetype declaration_end(const QByteArray& b, qsizetype i) {
    if (b.mid(i, 4) == "<!--") {
        const qsizetype body = i + 4;
        if (b.mid(body, 1) == ">")
            return body + 1;
        if (b.mid(body, 2) == "->")
            return body + 2;
        for (qsizetype k = body; (k = b.indexOf("--", k)) >= 0; ++k) {
            if (b.mid(k + 2, 1) == ">")
                return k + 3;
            if (b.mid(k + 2, 2) == "!>")
                return k + 4;
        }
        return -1;
    }
    const qsizetype close = b.indexOf('>', i + 2);
    return close < 0 ? -1 : close + 1;
}

// Every anchor of the page that has an "href" with a value, reduced to that one attribute and
// closed at once, in document order. Tags inside comments, declarations and script or style text
// are not anchors; a tag cut off by the end of the text is left out. One linear pass: the parser
// then sees a flat document of one-attribute tags, however deeply the page nests its elements
// (tree construction is quadratic in the nesting depth) and however many attributes a tag
// carries (the parser's duplicate-attribute check is quadratic in their number).
QByteArray anchor_tags(const QByteArray& b) {
    QByteArray out;
    const qsizetype n = b.size();
    qsizetype i = 0;
    while ((i = b.indexOf('<', i)) >= 0 && i + 1 < n) {
        const char c = b[i + 1];
        qsizetype end = -1;
        if (c == '!' || c == '?') {
            end = declaration_end(b, i); // comment, declaration or processing instruction
        } else if (c == '/') {
            if (i + 2 < n && is_ascii_alpha(b[i + 2]))
                end = tag_end(b, i + 2);
            else
                end = declaration_end(b, i);
        } else if (is_ascii_alpha(c)) {
            const QByteArray name = tag_name(b, i + 1);
            QByteArray href;
            end = tag_end(b, i + 1, name == "a" ? &href : nullptr);
            if (end < 0)
                break;
            if (!href.isEmpty())
                out.append("<a href=").append(href).append("></a>");
            if (name == "script" || name == "style")
                end = raw_text_end(b, end, name);
        } else {
            i += 1;
            continue;
        }
        if (end < 0)
            break;
        i = end;
    }
    return out;
}

// --- reference resolution ------------------------------------------------------------------

struct Reference {
    UrlParts parts;
    bool has_authority = false;
    bool has_query = false;
};

std::optional<Reference> read_reference(QStringView text) {
    QString clean = text.toString();
    clean.remove(u'\t').remove(u'\r').remove(u'\n');
    const qsizetype hash = clean.indexOf(u'#');
    if (hash >= 0)
        clean.truncate(hash);
    const std::optional<UrlParts> parts = split_url(clean);
    if (!parts)
        return std::nullopt;
    QStringView rest = clean;
    if (!parts->scheme.isEmpty())
        rest = rest.sliced(parts->scheme.size() + 1);
    return Reference{*parts, rest.startsWith(u"//"), rest.contains(u'?')};
}

// RFC 3986, 5.2.4.
QString remove_dot_segments(QStringView path) {
    QString output;
    QStringView input = path;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input = input.sliced(3);
        } else if (input.startsWith(u"./")) {
            input = input.sliced(2);
        } else if (input.startsWith(u"/./")) {
            input = input.sliced(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.startsWith(u"/../") || input == u"/..") {
            input = input.size() == 3 ? QStringView(u"/") : input.sliced(3);
            output.truncate(std::max<qsizetype>(0, output.lastIndexOf(u'/')));
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            qsizetype next = input.indexOf(u'/', 1);
            if (next < 0)
                next = input.size();
            output.append(input.first(next));
            input = input.sliced(next);
        }
    }
    return output;
}

QString merge_paths(const UrlParts& base, QStringView reference_path) {
    if (base.path.isEmpty()) {
        QString out = QStringLiteral("/");
        out.append(reference_path);
        return out;
    }
    QString out = base.path.first(base.path.lastIndexOf(u'/') + 1);
    out.append(reference_path);
    return out;
}

} // namespace

namespace detail {

QStringList parse_links(QStringView html) {
    const QByteArray utf8 = anchor_tags(html.toUtf8());
    GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::deallocate;
    options.userdata = &arena;
    options.max_errors = 0;
    const GumboOutput* output =
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    QList<std::pair<unsigned, QString>> anchors;
    if (output != nullptr)
        collect_anchors(output->root, anchors);
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList links;
    for (const auto& anchor : anchors)
        if (!is_excluded_link(anchor.second))
            links.append(anchor.second);
    return links;
}

QString resolve_reference(QStringView base, QStringView reference) {
    const std::optional<UrlParts> b = split_url(base);
    const std::optional<Reference> r = read_reference(reference);
    if (!b || !r)
        return QString();
    UrlParts t;
    bool has_authority = false;
    if (!r->parts.scheme.isEmpty()) {
        t = r->parts;
        has_authority = r->has_authority;
        t.path = remove_dot_segments(r->parts.path);
    } else {
        t.scheme = b->scheme;
        if (r->has_authority) {
            has_authority = true;
            t.authority = r->parts.authority;
            t.path = remove_dot_segments(r->parts.path);
            t.query = r->parts.query;
        } else {
            has_authority = true;
            t.authority = b->authority;
            if (r->parts.path.isEmpty()) {
                t.path = b->path;
                t.query = r->has_query ? r->parts.query : b->query;
            } else {
                t.path = remove_dot_segments(r->parts.path.startsWith(u'/')
                                                 ? r->parts.path
                                                 : merge_paths(*b, r->parts.path));
                t.query = r->parts.query;
            }
        }
    }
    QString out = t.scheme;
    out.append(u':');
    if (has_authority)
        out.append(QStringLiteral("//")).append(t.authority);
    out.append(t.path);
    if (!t.query.isEmpty())
        out.append(u'?').append(t.query);
    return out;
}

bool same_scope(QStringView url, QStringView root_dir) {
    const std::optional<UrlParts> u = split_url(url);
    const std::optional<UrlParts> root = split_url(root_dir);
    return u && root && u->scheme == root->scheme && u->authority == root->authority &&
           u->path.startsWith(root->path);
}

} // namespace detail

} // namespace qorvel
