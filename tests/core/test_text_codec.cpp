// Decoding of channel lists and web pages: the strict decoders, the replacing one, charsets
// named by a server, and the charset parameter of a Content-Type.

#include "core/text_codec.h"

#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

// Lets std::optional<QString> be the type of a data column, which QtTest passes around through the
// meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Spells bytes as pairs of hex digits, so "fffe" is two bytes. This avoids \x escapes in a
// literal, which run on into any hex digit that follows.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Writes each UTF-16 unit low byte first after the mark FF FE, so "A" (U+0041) becomes 41 00. A
// character outside the BMP is already two units in a QString and comes out as its surrogate pair.
QByteArray utf16le_with_bom(const QString& s) {
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// A QString and not a QChar, so that it can be joined to plain literals with + in the rows below.
const QString FFFD(QChar(0xFFFD));

} // namespace

class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    void utf16_with_bom_data();
    void utf16_with_bom();
    void utf8_strict_data();
    void utf8_strict();
    void gb18030_strict_data();
    void gb18030_strict();
    void utf8_replacing_data();
    void utf8_replacing();
    void named_charsets_data();
    void named_charsets();
    void unknown_charsets_data();
    void unknown_charsets();
    void charset_of_content_type_data();
    void charset_of_content_type();
};

// An empty optional means the bytes were refused; an optional holding "" means they were decoded
// and there was no text. The rows keep the two apart.
void TestTextCodec::utf16_with_bom_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");
    const QString list = QStringLiteral("#EXTM3U\n频道😀,http://a/1\n");
    QTest::newRow("little-endian list") << utf16le_with_bom(list) << std::optional(list);
    // After FE FF the high byte comes first: 4E 2D is U+4E2D and 00 41 is "A".
    QTest::newRow("big-endian") << hex("feff4e2d0041") << std::optional(QStringLiteral("中A"));
    QTest::newRow("only the mark") << hex("fffe") << std::optional(QString());
    // Only the first mark is taken as a sign of byte order. The second FF FE is read as text and
    // gives the character U+FEFF.
    QTest::newRow("second mark stays") << hex("fffefffe") << std::optional(QString(QChar(0xFEFF)));
    // After the mark come 41 00 and a single 42, half a unit. The whole input is refused, and the
    // good "A" is not returned.
    QTest::newRow("odd length") << hex("fffe410042") << std::optional<QString>();
    // 3D D8 is the unit D83D, which needs a low surrogate after it, but 41 00 follows.
    QTest::newRow("unpaired high surrogate") << hex("fffe3dd84100") << std::optional<QString>();
    QTest::newRow("unpaired low surrogate") << hex("fffe00de") << std::optional<QString>();
    // Would read as "AB" in little-endian order, but without a mark the order is not guessed.
    QTest::newRow("no mark") << hex("41004200") << std::optional<QString>();
    QTest::newRow("UTF-8 mark is no UTF-16 mark") << hex("efbbbf41") << std::optional<QString>();
}

void TestTextCodec::utf16_with_bom() {
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(decode_utf16_with_bom(bytes), expected);
}

void TestTextCodec::utf8_strict_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("plain") << QByteArray("CCTV-1,http://a") << std::optional(u"CCTV-1,http://a"_s);
    QTest::newRow("Chinese and emoji") << QString("频道😀").toUtf8() << std::optional(u"频道😀"_s);
    // The mark EF BB BF is dropped, so the first line of a list starts with its own text.
    QTest::newRow("mark dropped") << QByteArray("\xEF\xBB\xBFok") << std::optional(u"ok"_s);
    QTest::newRow("only the first mark")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << std::optional(QString(QChar(0xFEFF)));
    QTest::newRow("empty") << QByteArray() << std::optional(QString());
    // D6 opens a two-byte sequence in UTF-8, but D0 is no continuation byte. Text in GBK is thus
    // refused here instead of being turned into wrong characters.
    QTest::newRow("GBK bytes") << hex("d6d0cec4") << std::optional<QString>();
    // C0 AF would spell "/" (2F) in two bytes; UTF-8 allows only the shortest form.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << std::optional<QString>();
    // ED A0 80 works out to U+D800, a surrogate, which is not a character of its own.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << std::optional<QString>();
    // E4 B8 are the first two of the three bytes of 中. The strict decoder refuses the cut text,
    // while the replacing one would mark the place.
    QTest::newRow("cut at the end") << QByteArray("ok\xE4\xB8") << std::optional<QString>();
    // F4 90 80 80 works out to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << std::optional<QString>();
}

void TestTextCodec::utf8_strict() {
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(decode_utf8_strict(bytes), expected);
}

void TestTextCodec::gb18030_strict_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("GBK directory name") << hex("d6d0cec4c4bfc2bc") << std::optional(u"中文目录"_s);
    // Two-byte and four-byte forms mixed: 94 39 FC 36 is the emoji, with two-byte characters on
    // both sides.
    QTest::newRow("four-byte sequences")
        << hex("c6b5b5c09439fc36a2e3") << std::optional(u"频道😀€"_s);
    QTest::newRow("ASCII") << QByteArray("a,b") << std::optional(u"a,b"_s);
    QTest::newRow("lone 0x80") << QByteArray("a\x80") << std::optional<QString>();
    QTest::newRow("0xFF") << QByteArray("\xFF") << std::optional<QString>();
    // D6 starts a two-byte character and the input ends there, so the "A" before it is lost with
    // it.
    QTest::newRow("cut lead byte") << hex("41d6") << std::optional<QString>();
}

void TestTextCodec::gb18030_strict() {
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(decode_gb18030_strict(bytes), expected);
}

void TestTextCodec::utf8_replacing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Neither byte can start a sequence, so each gets its own U+FFFD. The literal is split because
    // d, e and f are hex digits and would be read as part of \xFF.
    QTest::newRow("undecodable bytes") << QByteArray("abc\x80\xFF"
                                                     "def")
                                       << "abc" + FFFD + FFFD + "def";
    // E4 B8 AD is 中, FF is one bad piece, and E6 96 is the start of a character that was cut off.
    // Those two bytes belong together and give one U+FFFD, not two.
    QTest::newRow("one mark per maximal piece")
        << QByteArray("\xE4\xB8\xAD\xFF\xE6\x96") << u"中"_s + FFFD + FFFD;
    // Unlike the strict decoder, this one leaves a leading mark in the text as U+FEFF.
    QTest::newRow("mark kept") << QByteArray("\xEF\xBB\xBFx") << QString(QChar(0xFEFF)) + "x";
}

void TestTextCodec::utf8_replacing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decode_utf8_replacing(bytes), expected);
}

void TestTextCodec::named_charsets_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gbk page") << hex("3c613ed6d0cec43c2f613e") << "gbk" << u"<a>中文</a>"_s;
    QTest::newRow("GB2312 upper case") << hex("d6d0cec4") << "GB2312" << u"中文"_s;
    QTest::newRow("gb18030") << hex("9439fc36") << "gb18030" << u"😀"_s;
    QTest::newRow("big5") << hex("c163c5e9") << "big5" << u"繁體"_s;
    QTest::newRow("windows-1252") << QByteArray("\x80x") << "windows-1252" << u"€x"_s;
    QTest::newRow("latin-1") << QByteArray("\xFF") << "iso-8859-1" << u"ÿ"_s;
    // Bad bytes do not make a named charset fail: they are replaced, and the call still returns
    // text.
    QTest::newRow("utf-8 with bad bytes") << QByteArray("a\xFF") << "utf-8"
                                          << "a" + FFFD;
    QTest::newRow("gbk cut by the size limit") << hex("41d6") << "gbk"
                                               << "A" + FFFD;
    // 81 opens a two-byte character but 7F cannot be its second byte. Only 81 is replaced; 7F is
    // read again as a character of its own, so no valid byte is swallowed.
    QTest::newRow("bad gbk trail byte") << hex("41817f42") << "gbk"
                                        << "A" + FFFD +
                                               "\x7f"
                                               "B";
}

void TestTextCodec::named_charsets() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, charset);
    QFETCH(QString, expected);
    QString error;
    QCOMPARE(decode_charset(bytes, charset, &error), std::optional(expected));
    // Replaced bytes are not reported as an error; the message stays empty whenever text is
    // returned.
    QVERIFY(error.isEmpty());
}

void TestTextCodec::unknown_charsets_data() {
    QTest::addColumn<QString>("charset");
    QTest::newRow("made up") << "no-such-charset";
    // Quotes are not removed here, and charset_of_content_type keeps them too, so a header with a
    // quoted charset leads to this error.
    QTest::newRow("quoted") << "\"utf-8\"";
    QTest::newRow("empty") << "";
    // The part before the comma is a known name, but the string has to be a name as a whole.
    QTest::newRow("converter options") << "utf-8,version=1";
    QTest::newRow("path") << "../../tmp/evil";
    QTest::newRow("blank inside") << "utf 8";
}

void TestTextCodec::unknown_charsets() {
    QFETCH(QString, charset);
    QString error;
    QCOMPARE(decode_charset("abc", charset, &error), std::optional<QString>());
    // The message ends with the name exactly as it was given, so for an empty name it stops after
    // the colon.
    QCOMPARE(error, u"未知的字符编码："_s + charset);
}

void TestTextCodec::charset_of_content_type_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("charset");
    QTest::newRow("named") << "text/html; charset=GBK"
                           << "gbk";
    QTest::newRow("none") << "text/html"
                          << "utf-8";
    QTest::newRow("absent header") << ""
                                   << "utf-8";
    QTest::newRow("empty value") << "text/html; charset="
                                 << "utf-8";
    // The value ends at the semicolon and is then trimmed. Nothing is left, so it counts as
    // missing and the default utf-8 applies.
    QTest::newRow("blank value") << "text/html; charset=  ; x=1"
                                 << "utf-8";
    // The trimming covers the ideographic space U+3000, not just ASCII blanks.
    QTest::newRow("blanks around") << "text/html; charset=\u3000big5 ; x=y"
                                   << "big5";
    QTest::newRow("quotes kept") << "text/html; charset=\"utf-8\""
                                 << "\"utf-8\"";
    // The key is found in any case, and the value is returned in lower case.
    QTest::newRow("upper-case key") << "TEXT/HTML; CHARSET=ISO-8859-1"
                                    << "iso-8859-1";
    QTest::newRow("first one wins") << "text/html;charset=utf-8;charset=gbk"
                                    << "utf-8";
    // The search is for the text "charset=" and does not look at where the parameter name begins,
    // so "xcharset=gbk" matches as well.
    QTest::newRow("inside another name") << "text/html; xcharset=gbk"
                                         << "gbk";
}

void TestTextCodec::charset_of_content_type() {
    QFETCH(QString, header);
    QFETCH(QString, charset);
    // The namespace is needed: inside the class the plain name means this test slot, which hides
    // the function.
    QCOMPARE(qorvel::charset_of_content_type(header), charset);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_text_codec.moc"
