/*
 * Feeds fixed strings to the three steps that turn a web page into listable addresses and compares
 * what comes back: detail::parse_links pulls the raw href values out of the HTML,
 * detail::resolve_reference makes one absolute against a base, and detail::same_scope decides
 * whether an address lies below a folder. No network is used. Qt Test runs each _data slot first
 * and then the slot of the same name once per row, so column names and types must match in both.
 */
#include "core/sources/net_scan.h"

#include <QtTest>

using namespace qorvel;

class TestNetLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void links_data();
    void links();
    void deep_nesting();
    void many_attributes_on_one_anchor();
    void resolution_data();
    void resolution();
    void scope_data();
    void scope();
};

void TestNetLinks::links_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("links");
    // Values come back as the page wrote them: a%20b.mp3 keeps its escape and relative references
    // stay relative, since resolving is a separate step.
    QTest::newRow("automatic index")
        << R"(<html><body><h1>Index of /m/</h1><a href="?C=N;O=D">Name</a>
              <a href="../">Parent</a><a href="a%20b.mp3">a b.mp3</a><a href="sub/">sub/</a>)"
        << QStringList{"?C=N;O=D", "../", "a%20b.mp3", "sub/"};
    QTest::newRow("character references")
        << R"(<a href="x.mp4?a=1&amp;b=2">x</a>)" << QStringList{"x.mp4?a=1&b=2"};
    QTest::newRow("names in any case") << R"(<A HREF=" x.mkv ">x</A>)" << QStringList{"x.mkv"};
    // The prefixes match only in lower case, so Mailto:x comes through. The raw string needs the x
    // delimiter because the end of go()" would close a plain one.
    QTest::newRow("excluded prefixes")
        << R"x(<a href="#top"></a><a href="mailto:a@b"></a><a href="javascript:go()"></a>
              <a href="data:text/plain,x"></a><a href="tel:1"></a><a href="Mailto:x">m</a>)x"
        << QStringList{"Mailto:x"};
    QTest::newRow("empty, valueless and blank hrefs")
        << R"(<a href="">e</a><a href>v</a><a href="   ">b</a><a name="n">n</a><a href="ok">)"
        << QStringList{"ok"};
    QTest::newRow("script, style and comments")
        << R"(<script>"<a href='s.mp3'>"</script><style><a href="t.mp3"></style>
              <!-- <a href="c.mp3"> --><a href="real.mp3">)"
        << QStringList{"real.mp3"};
    QTest::newRow("tag cut off at the end")
        << R"(<a href="a.mp3">a</a><a href="b.mp3")" << QStringList{"a.mp3"};
    // Repeats stay in the result, so a caller that wants each address once must merge them itself.
    QTest::newRow("duplicates and document order")
        << R"(<table><a href="1.mp3"></a><tr><td><a href="2.mp3"></a></td></tr></table>
              <a href="1.mp3">)"
        << QStringList{"1.mp3", "2.mp3", "1.mp3"};
    // An HTML tree builder would reopen the anchor inside the paragraph and so yield x.mp3 twice;
    // one start tag must give one link.
    QTest::newRow("misnested anchors are not cloned")
        << R"(<a href="x.mp3"><p>text</a>more</p>)" << QStringList{"x.mp3"};
    QTest::newRow("quoted > inside a tag")
        << R"(<div title="a>b"><a title='<a href=no>' href=yes>)" << QStringList{"yes"};
    // Both elements hold plain text by the HTML rules, yet their anchors count here, unlike those
    // in script and style.
    QTest::newRow("anchors in textarea and title count")
        << R"(<title><a href="t.mp3"></title><textarea><a href="x.mp3"></textarea>)"
        << QStringList{"t.mp3", "x.mp3"};
    // The end tag must carry the name script itself: "scripty" leaves the skipping on, while the
    // name followed by a blank ends it.
    QTest::newRow("script ends only at its own end tag")
        << R"(<SCRIPT>x = "</scripty><a href='in.mp3'>";</script ><a href="out.mp3">)"
        << QStringList{"out.mp3"};
    QTest::newRow("declarations")
        << R"(<!DOCTYPE html><?xml x?><!--><a href="1.mp3"><!-- -- --!><a href="2.mp3">)"
        << QStringList{"1.mp3", "2.mp3"};
    QTest::newRow("the first href with a value counts")
        << R"(<a href="" HREF=first href="second">1</a><a href href='z'>2</a>)"
        << QStringList{"first", "z"};
    // Blanks count as a value, so this href is chosen first and then trimmed to nothing; the empty
    // one in the row above is passed over instead.
    QTest::newRow("a blank first href hides later ones")
        << R"(<a href="  " href="later">x</a>)" << QStringList{};
    // A slash does not end an unquoted value, so the last one belongs to d.mp3/, while the slash
    // right after the tag name merely separates it from href.
    QTest::newRow("unquoted, spaced and referenced values")
        << R"(<a title=t href = a&amp;b&#x2F;c.mp3 >x</a><a/href=d.mp3/>)"
        << QStringList{"a&b/c.mp3", "d.mp3/"};
    QTest::newRow("other tags") << R"(<link href="s.css"><img src="p.jpg"><area href="m.mp3">)"
                                << QStringList{};
}

void TestNetLinks::links() {
    QFETCH(QString, html);
    QFETCH(QStringList, links);
    QCOMPARE(detail::parse_links(html), links);
}

void TestNetLinks::deep_nesting() {
    // Two million nested elements: tree construction over the whole page would take hours and
    // tear its tree down recursively; only the anchors reach the parser.
    const QString page = QStringLiteral("<div>").repeated(2'000'000) + R"(<a href="deep.mp3">)";
    QCOMPARE(detail::parse_links(page), QStringList{"deep.mp3"});
}

void TestNetLinks::many_attributes_on_one_anchor() {
    // The HTML parser checks every new attribute of a tag against all earlier ones: a quarter of
    // a million distinct attributes on one anchor would take it hours. Only the href reaches it.
    QByteArray tag = "<a ";
    for (int i = 0; i < 250'000; ++i)
        tag += "x" + QByteArray::number(i) + "=1 ";
    tag += "href=\"far.mp3\" href=\"ignored.mp3\">far</a><a href=\"next.mp3\">";
    // The list is in parentheses because the macro would split its arguments at the comma inside
    // the braces.
    QCOMPARE(detail::parse_links(QString::fromLatin1(tag)), (QStringList{"far.mp3", "next.mp3"}));
}

void TestNetLinks::resolution_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("resolved");
    // RFC 3986, 5.4 (fragments are dropped here).
    QTest::newRow("g") << "g"
                       << "http://a/b/c/g";
    QTest::newRow("./g") << "./g"
                         << "http://a/b/c/g";
    QTest::newRow("g/") << "g/"
                        << "http://a/b/c/g/";
    QTest::newRow("/g") << "/g"
                        << "http://a/g";
    QTest::newRow("//g") << "//g"
                         << "http://g";
    QTest::newRow("?y") << "?y"
                        << "http://a/b/c/d;p?y";
    QTest::newRow("g?y") << "g?y"
                         << "http://a/b/c/g?y";
    QTest::newRow("#s") << "#s"
                        << "http://a/b/c/d;p?q";
    QTest::newRow("g#s") << "g#s"
                         << "http://a/b/c/g";
    QTest::newRow("empty") << ""
                           << "http://a/b/c/d;p?q";
    QTest::newRow(".") << "."
                       << "http://a/b/c/";
    QTest::newRow("..") << ".."
                        << "http://a/b/";
    QTest::newRow("../g") << "../g"
                          << "http://a/b/g";
    // Two steps up from /b/c/ reach the root; the third has nowhere to go and is dropped.
    QTest::newRow("../../../g") << "../../../g"
                                << "http://a/g";
    QTest::newRow("/./g") << "/./g"
                          << "http://a/g";
    QTest::newRow("g.") << "g."
                        << "http://a/b/c/g.";
    QTest::newRow("g/../h") << "g/../h"
                            << "http://a/b/c/h";
    QTest::newRow("absolute with dots") << "http://a/b/../x.mp3"
                                        << "http://a/x.mp3";
    QTest::newRow("other scheme") << "ftp://a/x"
                                  << "ftp://a/x";
    QTest::newRow("empty authority") << "///x"
                                     << "http:///x";
    QTest::newRow("tabs and newlines removed") << "g\t\n/h"
                                               << "http://a/b/c/g/h";
    // The bracket is never closed, so no host can be split off; the failure is reported as an
    // empty string.
    QTest::newRow("unsplittable") << "http://[::1/x"
                                  << "";
}

void TestNetLinks::resolution() {
    QFETCH(QString, reference);
    QFETCH(QString, resolved);
    QCOMPARE(detail::resolve_reference(u"http://a/b/c/d;p?q", reference), resolved);
}

void TestNetLinks::scope_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("inside");
    QTest::newRow("file in folder") << "http://h:8080/m/a.mp3" << true;
    QTest::newRow("two levels down") << "http://h:8080/m/x/y/a.mp3" << true;
    QTest::newRow("folder itself") << "http://h:8080/m/" << true;
    QTest::newRow("parent") << "http://h:8080/" << false;
    // The scope ends in a slash, which is what keeps /music/ from passing as part of /m/.
    QTest::newRow("sibling prefix") << "http://h:8080/music/a.mp3" << false;
    QTest::newRow("other port") << "http://h/m/a.mp3" << false;
    // Hosts are compared letter by letter, so H and h count as different servers here.
    QTest::newRow("host case") << "http://H:8080/m/a.mp3" << false;
    QTest::newRow("other scheme") << "https://h:8080/m/a.mp3" << false;
    QTest::newRow("user information") << "http://u@h:8080/m/a.mp3" << false;
    QTest::newRow("not splittable") << "http://[h:8080/m/a.mp3" << false;
}

void TestNetLinks::scope() {
    QFETCH(QString, url);
    QFETCH(bool, inside);
    QCOMPARE(detail::same_scope(url, u"http://h:8080/m/"), inside);
}

// The guiless main creates only a QCoreApplication; the moc file is included below because the
// Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestNetLinks)
#include "test_net_links.moc"
