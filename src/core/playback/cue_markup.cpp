#include "core/playback/cue_markup.h"

#include <QColor>
#include <QStringView>

#include <optional>
#include <vector>

namespace qorvel {

namespace {

enum class Style { Italic, Bold, Underline, Strike, Font, Break };

struct Tag {
    Style style = Style::Italic;
    bool closing = false;
    QString color; // <font color>: "#rrggbb" when the value is a colour, else empty
};

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_tag_space(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

std::optional<Style> style_of(QStringView name) {
    struct Known {
        QLatin1StringView name;
        Style style;
    };
    static constexpr Known KNOWN[] = {
        {QLatin1StringView("i"), Style::Italic},      {QLatin1StringView("em"), Style::Italic},
        {QLatin1StringView("b"), Style::Bold},        {QLatin1StringView("strong"), Style::Bold},
        {QLatin1StringView("u"), Style::Underline},   {QLatin1StringView("s"), Style::Strike},
        {QLatin1StringView("strike"), Style::Strike}, {QLatin1StringView("font"), Style::Font},
        {QLatin1StringView("br"), Style::Break},
    };
    for (const Known& k : KNOWN) {
        if (name.compare(k.name, Qt::CaseInsensitive) == 0)
            return k.style;
    }
    return std::nullopt;
}

// The colour a <font color> value names, as "#rrggbb", or empty. Only a short value is looked
// at: no colour is written with more characters than that.
QString colour_value(QStringView value) {
    constexpr qsizetype LONGEST = 32;
    if (value.isEmpty() || value.size() > LONGEST)
        return {};
    const QColor c = QColor::fromString(value);
    return c.isValid() ? c.name(QColor::HexRgb) : QString();
}

// The value of the first "color" attribute in `attrs` (the text between a tag's name and its
// '>'), or empty. A linear scan: a tag with any number of attributes costs its length.
QString font_colour(QStringView attrs) {
    qsizetype i = 0;
    const qsizetype n = attrs.size();
    while (i < n) {
        while (i < n && (is_tag_space(attrs[i]) || attrs[i] == u'/'))
            ++i;
        const qsizetype name_from = i;
        while (i < n && !is_tag_space(attrs[i]) && attrs[i] != u'=' && attrs[i] != u'/')
            ++i;
        const QStringView name = attrs.mid(name_from, i - name_from);
        while (i < n && is_tag_space(attrs[i]))
            ++i;
        QStringView value;
        if (i < n && attrs[i] == u'=') {
            ++i;
            while (i < n && is_tag_space(attrs[i]))
                ++i;
            if (i < n && (attrs[i] == u'"' || attrs[i] == u'\'')) {
                const QChar quote = attrs[i++];
                const qsizetype from = i;
                while (i < n && attrs[i] != quote)
                    ++i;
                value = attrs.mid(from, i - from);
                if (i < n)
                    ++i;
            } else {
                const qsizetype from = i;
                while (i < n && !is_tag_space(attrs[i]))
                    ++i;
                value = attrs.mid(from, i - from);
            }
        }
        if (name.compare(QLatin1StringView("color"), Qt::CaseInsensitive) == 0)
            return colour_value(value.trimmed());
    }
    return {};
}

// Reads the tag that `text` holds between '<' at `lt` and '>' at `gt`, when it is one of the
// known styles.
std::optional<Tag> read_tag(QStringView text, qsizetype lt, qsizetype gt) {
    qsizetype i = lt + 1;
    Tag tag;
    if (i < gt && text[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype name_from = i;
    while (i < gt && is_ascii_letter(text[i]))
        ++i;
    if (i == name_from)
        return std::nullopt;
    if (i < gt && !is_tag_space(text[i]) && text[i] != u'/')
        return std::nullopt; // "<b2>", "<b<i>": not a known tag
    const std::optional<Style> style = style_of(text.mid(name_from, i - name_from));
    if (!style)
        return std::nullopt;
    tag.style = *style;
    if (tag.style == Style::Font && !tag.closing)
        tag.color = font_colour(text.mid(i, gt - i));
    return tag;
}

// The character a reference at `amp` names ("&amp;", "&#60;", "&#x3C;"), with its length, or
// none.
std::optional<std::pair<char32_t, qsizetype>> read_reference(QStringView text, qsizetype amp) {
    struct Named {
        QLatin1StringView name;
        char32_t c;
    };
    static constexpr Named NAMED[] = {
        {QLatin1StringView("&amp;"), U'&'},   {QLatin1StringView("&lt;"), U'<'},
        {QLatin1StringView("&gt;"), U'>'},    {QLatin1StringView("&quot;"), U'"'},
        {QLatin1StringView("&apos;"), U'\''}, {QLatin1StringView("&nbsp;"), U'\u00A0'},
    };
    const QStringView rest = text.mid(amp);
    for (const Named& n : NAMED) {
        if (rest.startsWith(n.name, Qt::CaseSensitive))
            return std::pair{n.c, n.name.size()};
    }
    if (!rest.startsWith(u"&#"))
        return std::nullopt;
    qsizetype i = 2;
    const bool hex = i < rest.size() && (rest[i] == u'x' || rest[i] == u'X');
    if (hex)
        ++i;
    const qsizetype from = i;
    const qsizetype most = hex ? 6 : 7;
    char32_t value = 0;
    while (i < rest.size() && i - from < most) {
        const char16_t c = rest[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        ++i;
    }
    if (i == from || i >= rest.size() || rest[i] != u';')
        return std::nullopt;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair{value, i + 1};
}

// Builds the rich text of a cue: the styles open at each run, the runs escaped.
class RichBuilder {
public:
    explicit RichBuilder(qsizetype size) { _out.reserve(size + size / 2 + 64); }

    void apply(const Tag& tag) {
        if (tag.style == Style::Break) {
            close_span();
            _out += QStringLiteral("<br>");
            return;
        }
        if (tag.style == Style::Font) {
            if (tag.closing) {
                if (!_colours.empty())
                    _colours.pop_back();
            } else {
                // A font without a colour keeps the one around it.
                _colours.push_back(!tag.color.isEmpty() ? tag.color
                                   : _colours.empty()   ? QString()
                                                        : _colours.back());
            }
            return;
        }
        int& count = counter(tag.style);
        if (!tag.closing)
            ++count;
        else if (count > 0)
            --count;
    }

    // Adds text of the cue: references read, everything escaped, line breaks as <br>.
    void text(QStringView run) {
        if (run.isEmpty())
            return;
        const QString style = current_style();
        if (!_span_open || style != _span_style) {
            close_span();
            _out += QStringLiteral("<span style=\"") + style + QStringLiteral("\">");
            _span_style = style;
            _span_open = true;
        }
        for (qsizetype i = 0; i < run.size();) {
            const QChar c = run[i];
            if (c == u'&') {
                if (const auto ref = read_reference(run, i)) {
                    append_escaped(ref->first);
                    i += ref->second;
                    continue;
                }
            }
            if (c == u'\n')
                _out += QStringLiteral("<br>");
            else
                append_escaped(c.unicode());
            ++i;
        }
    }

    QString finish() {
        close_span();
        return std::move(_out);
    }

private:
    int& counter(Style s) {
        switch (s) {
        case Style::Italic:
            return _italic;
        case Style::Bold:
            return _bold;
        case Style::Underline:
            return _underline;
        default:
            return _strike;
        }
    }

    QString current_style() const {
        QString s = QStringLiteral("white-space:pre-wrap;");
        if (_italic > 0)
            s += QStringLiteral(" font-style:italic;");
        if (_bold > 0)
            s += QStringLiteral(" font-weight:700;");
        if (_underline > 0 || _strike > 0) {
            s += QStringLiteral(" text-decoration:");
            if (_underline > 0)
                s += QStringLiteral(" underline");
            if (_strike > 0)
                s += QStringLiteral(" line-through");
            s += u';';
        }
        if (!_colours.empty() && !_colours.back().isEmpty())
            s += QStringLiteral(" color:") + _colours.back() + u';';
        return s;
    }

    void close_span() {
        if (_span_open)
            _out += QStringLiteral("</span>");
        _span_open = false;
    }

    void append_escaped(char32_t c) {
        switch (c) {
        case U'<':
            _out += QStringLiteral("&lt;");
            break;
        case U'>':
            _out += QStringLiteral("&gt;");
            break;
        case U'&':
            _out += QStringLiteral("&amp;");
            break;
        case U'"':
            _out += QStringLiteral("&quot;");
            break;
        default:
            if (c > 0xFFFF) {
                const char32_t one[] = {c};
                _out += QString::fromUcs4(one, 1);
            } else {
                _out += QChar(char16_t(c));
            }
        }
    }

    QString _out;
    int _italic = 0;
    int _bold = 0;
    int _underline = 0;
    int _strike = 0;
    std::vector<QString> _colours; // one per open <font>: the colour in force inside it
    QString _span_style;
    bool _span_open = false;
};

// Walks the cue's tags: `on_text` gets every stretch of text between known tags (unknown tags
// and stray '<' included), `on_tag` every known tag. Linear in the cue's length: the position of
// the next '>' is looked up once and kept while no '<' passes it.
template <typename OnText, typename OnTag>
void walk(QStringView cue, OnText on_text, OnTag on_tag) {
    qsizetype text_from = 0;
    qsizetype next_gt = -1; // the first '>' at or after the current '<'; -2 when there is none
    qsizetype i = 0;
    const qsizetype n = cue.size();
    while (i < n) {
        if (cue[i] != u'<') {
            ++i;
            continue;
        }
        if (next_gt != -2 && next_gt < i)
            next_gt = cue.indexOf(u'>', i);
        if (next_gt < 0) {
            next_gt = -2;
            break; // no '>' after this: no further tag
        }
        const std::optional<Tag> tag = read_tag(cue, i, next_gt);
        if (!tag) {
            ++i;
            continue;
        }
        on_text(cue.mid(text_from, i - text_from));
        on_tag(*tag);
        i = next_gt + 1;
        text_from = i;
    }
    on_text(cue.mid(text_from));
}

} // namespace

CueMarkup cue_markup(const QString& cue) {
    bool known = false;
    walk(
        cue, [](QStringView) {}, [&known](const Tag&) { known = true; });
    if (!known)
        return {false, cue};
    RichBuilder rich(cue.size());
    walk(
        cue, [&rich](QStringView run) { rich.text(run); },
        [&rich](const Tag& t) { rich.apply(t); });
    return {true, rich.finish()};
}

} // namespace qorvel
