// The subtitle strip's text of a cue: the known styles rendered from our own markup, every other
// piece of markup dropped with its text kept, character references read in every cue. Each rich
// result is read back by Qt's own rich-text reader, run by a document that refuses every
// resource, and described run by run; a plain result is compared as it is.

#include "core/playback/cue_markup.h"
#include "support/no_load_document.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

using namespace qorvel;

using test::NoLoadDocument;

namespace {

// The runs of a document: a run without style as its text, a styled one as
// "[flags:text]", where the flags are i, b, u and s and a colour "#rrggbb" in that order. Line
// breaks show as "\n".
QString describe(const QTextDocument& doc) {
    QString out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            QString flags;
            if (c.fontItalic())
                flags += u'i';
            if (c.fontWeight() >= QFont::Bold)
                flags += u'b';
            if (c.fontUnderline())
                flags += u'u';
            if (c.fontStrikeOut())
                flags += u's';
            if (c.hasProperty(QTextFormat::ForegroundBrush))
                flags += c.foreground().color().name();
            QString text = f.text();
            text.replace(QChar::LineSeparator, u'\n');
            out += flags.isEmpty() ? text : u'[' + flags + u':' + text + u']';
        }
    }
    return out;
}

// Our markup holds no element but <span style="..."> and <br>.
bool only_own_markup(const QString& html) {
    static const QRegularExpression other(QStringLiteral("<(?!/span>|span style=\"|br>)"));
    return !other.match(html).hasMatch();
}

} // namespace

class TestCueMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cues_data();
    void cues();
    void large_cues_stay_linear();
};

void TestCueMarkup::cues_data() {
    QTest::addColumn<QString>("cue");
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("shown"); // as describe() reads it

    // Without a known tag the cue is plain text: its markup dropped, its references read.
    QTest::newRow("plain") << "Hello world" << false << "Hello world";
    QTest::newRow("span") << R"(<span style="color:red">Hi</span>)" << false << "Hi";
    QTest::newRow("reference") << "a &lt; b" << false << "a < b";
    QTest::newRow("picture alone") << R"(<img src="/dev/zero">)" << false << "";
    QTest::newRow("picture of a FIFO") << "before<img src=fifo>after" << false << "beforeafter";
    QTest::newRow("blocks, links, scripts")
        << R"(<p>one</p><div>two</div><a href="file:///etc/passwd">three</a><table><tr><td>)"
           "four<script>five</script><style>six</style><title>seven</title>"
        << false << "onetwothreefourfivesixseven";
    QTest::newRow("unknown names")
        << "<b2>x</b2> <bold>y</bold> <v Bob>hi<b<i>>z" << false << "x y hi>z";
    QTest::newRow("closing tags never opened") << "a</span></DIV></p >b" << false << "ab";
    QTest::newRow("comments and declarations")
        << "a<!-- c > d -->b<!DOCTYPE html>c<?xml x?>d</ e>e</>f" << false << "abcdef";
    QTest::newRow("'<' that starts no markup") << "a < b, 1<2, x <= y, <3, <<>>, <!- x, <" << false
                                               << "a < b, 1<2, x <= y, <3, <<>>, <!- x, <";
    QTest::newRow("markup without an end")
        << "a <span class=x b <!-- c" << false << "a <span class=x b <!-- c";
    QTest::newRow("named references")
        << "&eacute;t&eacute; &copy; &hellip; &Omega;&nbsp;&quot;x&quot; &apos;&gt;&amp;" << false
        << "\u00E9t\u00E9 \u00A9 \u2026 \u03A9\u00A0\"x\" '>&";
    QTest::newRow("numeric references") << "&#65;&#x42;&#X43;&#0000068; &#x1F3B5; &#150; &#129;"
                                        << false << "ABCD \U0001F3B5 \u2013 \u0081";
    QTest::newRow("not references")
        << "&bogus; &Amp; &amp &#; &#x; &#xG; &#0; &#xD800; &#x110000; &#12345678; &#65 "
           "&thetasymx; AT&T; & amp;"
        << false
        << "&bogus; &Amp; &amp &#; &#x; &#xG; &#0; &#xD800; &#x110000; &#12345678; &#65 "
           "&thetasymx; AT&T; & amp;";
    QTest::newRow("references read once") << "&amp;lt;i&amp;gt;" << false << "&lt;i&gt;";
    QTest::newRow("a dropped tag makes no reference") << "&am<span>p;" << false << "&amp;";
    QTest::newRow("reference to markup")
        << "&lt;img src=&quot;/dev/zero&quot;&gt;" << false << R"(<img src="/dev/zero">)";
    QTest::newRow("ASS code") << R"({\an8}top\Nline)" << false << R"({\an8}top\Nline)";

    // The known styles.
    QTest::newRow("italic") << "<i>Hello</i> world" << true << "[i:Hello] world";
    QTest::newRow("synonyms and letter case")
        << "<EM>e</em><Strong>s</STRONG><strike>k</strike>" << true << "[i:e][b:s][s:k]";
    QTest::newRow("nested") << "<b>bold <i>both</i></b> none <u>under</u> <s>gone</s>" << true
                            << "[b:bold ][ib:both] none [u:under] [s:gone]";
    QTest::newRow("left open") << "<b><i>open <u>deep" << true << "[ib:open ][ibu:deep]";
    QTest::newRow("closed twice, closed unopened") << "</i>a<i>b</i></i>c" << true << "a[i:b]c";
    QTest::newRow("crossed") << "<b>1<i>2</b>3</i>4" << true << "[b:1][ib:2][i:3]4";
    QTest::newRow("self-closing forms") << "<br/>a<i/>b" << true << "\na[i:b]";
    QTest::newRow("colours") << R"(<font color="#ff0000">r</font> <font color='Blue'>b</font>)"
                                " <font COLOR=#0f0>g</font>"
                             << true << "[#ff0000:r] [#0000ff:b] [#00ff00:g]";
    QTest::newRow("font without colour keeps the outer one")
        << "<font color=red>a<font face=Arial size=9>b</font>c</font>d" << true << "[#ff0000:abc]d";
    QTest::newRow("not a colour") << R"c(<font color="javascript:x()">a</font>)c"
                                     R"(<font color="&H00FFFF&">b</font>)"
                                  << true << "ab";
    QTest::newRow("first colour attribute counts")
        << "<font color=lime color=red>a</font>" << true << "[#00ff00:a]";
    QTest::newRow("line breaks") << "<i>one</i><br>two\nthree" << true << "[i:one]\ntwo\nthree";
    QTest::newRow("spaces kept") << "<i>a</i>   b  c" << true << "[i:a]   b  c";

    // Markup that is not a known style is dropped beside and inside the styles.
    QTest::newRow("picture among styles")
        << R"(<i>a</i><img src="/dev/zero"><a href="file:///etc/passwd">b</a><table><tr><td>c)"
        << true << "[i:a]bc";
    QTest::newRow("picture inside a style") << "<b>x<img src=fifo>y</b>" << true << "[b:xy]";
    QTest::newRow("unknown tags inside styles")
        << R"(<i>a<span class="x">b</span><div>c<u>d</u></div></i>e)" << true << "[i:abc][iu:d]e";
    QTest::newRow("closing tags never opened among styles")
        << "</b>a</span><i>b</font></p>c" << true << "a[i:bc]";
    QTest::newRow("markup in an attribute")
        << R"(<font color="<img src=/dev/zero>">x</font>)" << true << R"(">x)";
    QTest::newRow("tag without its end") << "<i>a<b" << true << "[i:a<b]";
    QTest::newRow("stray '<' among styles") << "<i>1<2</i> a < b" << true << "[i:1<2] a < b";
    QTest::newRow("style sheet and script")
        << "<i>s</i><style>*{}</style><script>x</script>" << true << "[i:s]*{}x";
    QTest::newRow("references in a styled cue")
        << R"(<i>x</i>&lt;img src=&quot;/dev/zero&quot;&gt; &amp;amp; &#60;b&#x3E; &apos;)"
           R"( &bogus; &#0; &#xD800; &#x110000; &#12345678; &amp)"
        << true
        << R"([i:x]<img src="/dev/zero"> &amp; <b> ' &bogus; &#0; &#xD800; &#x110000; )"
           R"(&#12345678; &amp)";
    QTest::newRow("character outside the basic plane")
        << "<i>\U0001F3B5</i>&#x1F3B5;" << true << "[i:\U0001F3B5]\U0001F3B5";

    // What shows is bounded: CUE_MAX_LINES lines, CUE_MAX_CHARS characters of visible text, then
    // "…" in the style of the text cut off.
    const QString x300 = QString(300, u'x');
    QTest::newRow("large cue of styled runs")
        << QStringLiteral("<b>x</b>y").repeated((1 << 20) / 9) << true
        << QStringLiteral("[b:x]y").repeated(150) + "[b:\u2026]";
    QTest::newRow("large cue of line breaks")
        << QStringLiteral("a<br>").repeated(200000) << true << "a\na\na\na\u2026";
    QTest::newRow("large cue of plain lines")
        << QStringLiteral("line\n").repeated(200000) << false << "line\nline\nline\nline\u2026";
    QTest::newRow("as many characters and lines as fit")
        << "<i>" + x300.left(297) + "</i><br>a<br>b<br>c" << true
        << "[i:" + x300.left(297) + "]\na\nb\nc";
    QTest::newRow("one character more") << x300 + u'y' << false << x300 + u'\u2026';
    QTest::newRow("one line more") << "a\nb\nc\nd\ne" << false << "a\nb\nc\nd\u2026";
    QTest::newRow("line breaks past the last line, nothing after") << "a<br>b<br>c<br>d<br><br>\n"
                                                                   << true << "a\nb\nc\nd";
    QTest::newRow("cut inside styled runs")
        << R"(<font color=red><i><b>)" + x300 + R"(x</b></i></font> after <u>u</u>)" << true
        << "[ib#ff0000:" + x300 + "\u2026]";
    QTest::newRow("markup counts for nothing")
        << QStringLiteral("<q>x</q><!-- c -->").repeated(300) << false << x300;
    QTest::newRow("a reference is one character")
        << QStringLiteral("&amp;").repeated(301) << false << QString(300, u'&') + u'\u2026';
    QTest::newRow("line ends written as references")
        << "a&#10;b&#10;c&#10;d&#10;e" << false << "a\nb\nc\nd\u2026";
    QTest::newRow("pairs of surrogates are one character")
        << QString(299, u'a') + "<i>\U0001F3B5\U0001F3B5</i>" << true
        << QString(299, u'a') + "[i:\U0001F3B5\u2026]";
    QTest::newRow("plain cue of characters outside the basic plane")
        << QStringLiteral("\U0001F3B5").repeated(301) << false
        << QStringLiteral("\U0001F3B5").repeated(300) + u'\u2026';

    QTest::newRow("huge attribute list")
        << "<font" + QStringLiteral(" a=1 b='2' c=\"3\"").repeated(20000) + " color=red>x</font>"
        << true << "[#ff0000:x]";
}

void TestCueMarkup::cues() {
    QFETCH(QString, cue);
    QFETCH(bool, rich);
    QFETCH(QString, shown);
    const CueMarkup m = cue_markup(cue);
    QCOMPARE(m.rich, rich);
    QVERIFY(m.text.isValidUtf16()); // no pair of surrogates split
    if (!rich) {
        QCOMPARE(m.text, shown);
        return;
    }
    QVERIFY2(only_own_markup(m.text), qPrintable(m.text.left(2000)));
    QCOMPARE(m.text.count(QStringLiteral("<span ")), m.text.count(QStringLiteral("</span>")));
    NoLoadDocument doc;
    doc.setHtml(m.text);
    doc.setTextWidth(400);
    QVERIFY(!doc.size().isEmpty()); // laid out, as the strip is
    QCOMPARE(describe(doc), shown);
    QCOMPARE(doc.asked, 0);
}

void TestCueMarkup::large_cues_stay_linear() {
    // 200 000 '<' without any '>' after them, and as many tags left open: each is read once.
    // What shows of them is bounded.
    const QString no_end = QStringLiteral("<i>x") + QStringLiteral("<").repeated(200000);
    CueMarkup m = cue_markup(no_end);
    QVERIFY(m.rich);
    QVERIFY(m.text.contains(u'x' + QStringLiteral("&lt;").repeated(CUE_MAX_CHARS - 1) + u'\u2026'));
    const QString open = QStringLiteral("<font color=red><b>").repeated(100000) + u'x';
    m = cue_markup(open);
    QVERIFY(m.rich);
    QVERIFY(only_own_markup(m.text));
    QVERIFY(m.text.size() < 200);
    // As many comments begun and never ended, and unknown tags, in plain cues.
    const QString comments = QStringLiteral("<!--").repeated(200000);
    m = cue_markup(comments);
    QVERIFY(!m.rich);
    QCOMPARE(m.text, comments.left(CUE_MAX_CHARS) + u'\u2026');
    m = cue_markup(QStringLiteral("<span a=1>&#x41;").repeated(100000));
    QVERIFY(!m.rich);
    QCOMPARE(m.text, QString(CUE_MAX_CHARS, u'A') + u'\u2026');
    // Dropped markup alone, with a known tag at its end: nothing to show but the last letter.
    m = cue_markup(QStringLiteral("<span a=1></q>").repeated(100000) + QStringLiteral("<b>z"));
    QVERIFY(m.rich);
    QVERIFY(m.text.size() < 200);
}

QTEST_MAIN(TestCueMarkup)
#include "test_cue_markup.moc"
