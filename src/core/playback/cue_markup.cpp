#include "core/playback/cue_markup.h"

#include "core/playback/cue_references.h"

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

// Reads the tag that `text` holds between '<' at `lt` and '>' at `gt` (a letter, or '/' and a
// letter, follows the '<'), when it is one of the known styles. Its name runs up to the first
// space, '/' or '>', as a web page's would: "<b2>" and "<b<i>" are no known tag.
std::optional<Tag> read_tag(QStringView text, qsizetype lt, qsizetype gt) {
    qsizetype i = lt + 1;
    Tag tag;
    if (text[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype name_from = i;
    while (i < gt && !is_tag_space(text[i]) && text[i] != u'/')
        ++i;
    const std::optional<Style> style = style_of(text.mid(name_from, i - name_from));
    if (!style)
        return std::nullopt;
    tag.style = *style;
    if (tag.style == Style::Font && !tag.closing)
        tag.color = font_colour(text.mid(i, gt - i));
    return tag;
}

bool is_line_break(char32_t c) {
    return c == U'\n' || c == 0x2028 || c == 0x2029;
}

// Counts what the strip shows of a cue and says where it stops (CUE_MAX_LINES, CUE_MAX_CHARS).
class Bound {
public:
    enum class Take {
        Show, // shown
        Hold, // a line break past the last line: left out, and the cue ends at the next character
        Cut,  // the first character past the bounds: the cue ends here with "…"
    };

    Take line_break() {
        if (_lines < CUE_MAX_LINES) {
            ++_lines;
            return Take::Show;
        }
        _held = true;
        return Take::Hold;
    }

    Take character() {
        if (_held || _chars == CUE_MAX_CHARS)
            return Take::Cut;
        ++_chars;
        return Take::Show;
    }

private:
    int _lines = 1;
    int _chars = 0;
    bool _held = false;
};

constexpr char16_t ELLIPSIS = u'\u2026';

// Calls `on_char` with every character of a stretch of cue text, references read and surrogate
// pairs taken whole, while it returns true. Returns false when it stopped.
template <typename OnChar>
bool each_character(QStringView run, OnChar on_char) {
    for (qsizetype i = 0; i < run.size();) {
        char32_t c = run[i].unicode();
        qsizetype step = 1;
        if (c == U'&') {
            if (const std::optional<CueReference> ref = read_reference(run, i)) {
                c = ref->c;
                step = ref->size;
            }
        } else if (run[i].isHighSurrogate() && i + 1 < run.size() && run[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(run[i], run[i + 1]);
            step = 2;
        }
        if (!on_char(c))
            return false;
        i += step;
    }
    return true;
}

// Builds the plain text of a cue within the bounds: references read, markup dropped.
class PlainBuilder {
public:
    // Adds text of the cue; false once the bounds ended it.
    bool text(QStringView run) {
        return each_character(run, [this](char32_t c) {
            const Bound::Take take = is_line_break(c) ? _bound.line_break() : _bound.character();
            if (take == Bound::Take::Cut) {
                _out += ELLIPSIS;
                return false;
            }
            if (take == Bound::Take::Show)
                append_code_point(_out, c);
            return true;
        });
    }

    QString finish() { return std::move(_out); }

private:
    Bound _bound;
    QString _out;
};

// Builds the rich text of a cue within the bounds: the styles open at each run, the runs escaped.
class RichBuilder {
public:
    void apply(const Tag& tag) {
        if (tag.style == Style::Break) {
            if (_bound.line_break() == Bound::Take::Show) {
                close_span();
                _out += QStringLiteral("<br>");
            }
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

    // Adds text of the cue: references read, everything escaped, line breaks as <br>; false
    // once the bounds ended it.
    bool text(QStringView run) {
        if (run.isEmpty())
            return true;
        const QString style = current_style();
        if (!_span_open || style != _span_style) {
            close_span();
            _out += QStringLiteral("<span style=\"") + style + QStringLiteral("\">");
            _span_style = style;
            _span_open = true;
        }
        return each_character(run, [this](char32_t c) {
            const bool breaks = is_line_break(c);
            const Bound::Take take = breaks ? _bound.line_break() : _bound.character();
            if (take == Bound::Take::Cut) {
                _out += ELLIPSIS;
                return false;
            }
            if (take == Bound::Take::Show) {
                if (breaks)
                    _out += QStringLiteral("<br>");
                else
                    append_escaped(c);
            }
            return true;
        });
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
            append_code_point(_out, c);
        }
    }

    Bound _bound;
    QString _out;
    int _italic = 0;
    int _bold = 0;
    int _underline = 0;
    int _strike = 0;
    std::vector<QString> _colours; // one per open <font>: the colour in force inside it
    QString _span_style;
    bool _span_open = false;
};

// What a '<' of the cue starts.
enum class Markup {
    Text,        // nothing: the '<' is text ("a < b", "1<2")
    Tag,         // a tag, up to the next '>': "<b>", "</i>", "<img src=x>"
    Comment,     // "<!--", up to the next "-->"
    Declaration, // "<!x", "<?x", "</" without a name after it: up to the next '>'
};

Markup markup_at(QStringView cue, qsizetype lt) {
    const QStringView rest = cue.mid(lt + 1);
    if (rest.isEmpty())
        return Markup::Text;
    if (is_ascii_letter(rest[0]))
        return Markup::Tag;
    if (rest[0] == u'/')
        return rest.size() > 1 && is_ascii_letter(rest[1]) ? Markup::Tag : Markup::Declaration;
    if (rest.startsWith(u"!--"))
        return Markup::Comment;
    if (rest[0] == u'!' || rest[0] == u'?')
        return Markup::Declaration;
    return Markup::Text;
}

// The first place at or after `from` where `needle` stands in `cue`, kept between calls: while
// the calls' `from` does not pass the place found, it is not looked up again, so a walk that asks
// at every '<' of a cue reads the cue once. -1 when there is none.
class NextPlace {
public:
    NextPlace(QStringView cue, QStringView needle)
        : _cue(cue)
        , _needle(needle) {}

    qsizetype at_or_after(qsizetype from) {
        if (_found == NONE)
            return -1;
        if (_found < from) {
            _found = _cue.indexOf(_needle, from);
            if (_found < 0)
                _found = NONE;
        }
        return _found == NONE ? -1 : _found;
    }

private:
    static constexpr qsizetype NONE = -2;
    QStringView _cue;
    QStringView _needle;
    qsizetype _found = -1; // not looked up yet
};

// Walks the cue's markup: `on_text` gets every stretch of text between two pieces of markup
// (every '<' that starts none included), `on_tag` every known tag; every other tag, comment and
// declaration is dropped. A '<' whose markup has no end in the cue is text. The walk stops as
// soon as either returns false. Linear in the cue's length.
template <typename OnText, typename OnTag>
void walk(QStringView cue, OnText on_text, OnTag on_tag) {
    NextPlace next_gt(cue, u">");
    NextPlace next_comment_end(cue, u"-->");
    qsizetype text_from = 0;
    qsizetype i = 0;
    const qsizetype n = cue.size();
    while (i < n) {
        if (cue[i] != u'<') {
            ++i;
            continue;
        }
        const Markup kind = markup_at(cue, i);
        qsizetype end = -1; // one past the markup
        if (kind == Markup::Comment) {
            const qsizetype close = next_comment_end.at_or_after(i + 4);
            end = close < 0 ? -1 : close + 3;
        } else if (kind != Markup::Text) {
            const qsizetype gt = next_gt.at_or_after(i);
            end = gt < 0 ? -1 : gt + 1;
        }
        if (end < 0) {
            ++i;
            continue;
        }
        if (!on_text(cue.mid(text_from, i - text_from)))
            return;
        if (kind == Markup::Tag) {
            if (const std::optional<Tag> tag = read_tag(cue, i, end - 1)) {
                if (!on_tag(*tag))
                    return;
            }
        }
        i = end;
        text_from = i;
    }
    on_text(cue.mid(text_from));
}

} // namespace

CueMarkup cue_markup(const QString& cue) {
    bool known = false;
    walk(
        cue, [](QStringView) { return true; },
        [&known](const Tag&) {
            known = true;
            return false;
        });
    if (!known) {
        PlainBuilder plain;
        walk(
            cue, [&plain](QStringView run) { return plain.text(run); },
            [](const Tag&) { return true; });
        return {false, plain.finish()};
    }
    RichBuilder rich;
    walk(
        cue, [&rich](QStringView run) { return rich.text(run); },
        [&rich](const Tag& t) {
            rich.apply(t);
            return true;
        });
    return {true, rich.finish()};
}

} // namespace qorvel
