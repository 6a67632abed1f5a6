/*
 * Pins down how subtitle text becomes a list of cues with millisecond times, and how a cue is
 * looked up by playback position. The table-driven tests call detail::parse_srt and
 * detail::parse_ass directly on strings, while files_and_encodings goes through parse_subtitle to
 * cover decoding and the choice of syntax by extension. Both parsers are expected to return cues
 * sorted by start, the order the lists given to cue_at also have. Files are written to a temporary
 * directory shared by the whole test object.
 */
#include "core/playback/srt_parser.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;

using Cues = QList<SubtitleCue>;
// The data tables carry Cues inside QVariant, which relies on the element type being known to the
// meta-type system. The macro belongs at global scope, outside any namespace.
Q_DECLARE_METATYPE(SubtitleCue)

namespace {

// Ends right after the Format line of [Events], so a Dialogue line can be appended directly. The
// styles section has a Format line naming Start, End and Text at other places, which must not be
// used for events.
const char* const ASS_HEAD = "[Script Info]\nTitle: t\n\n[V4+ Styles]\n"
                             "Format: Name, Fontname, Start, End, Text\n"
                             "Style: Default,Arial,20,0,0\n\n[Events]\n"
                             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                             "Effect, Text\n";

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print a cue, for example 1000-2000 "A". Qt Test releases the result with
// delete[], so it has to come from qstrdup.
template <>
char* toString(const SubtitleCue& c) {
    return qstrdup(QStringLiteral("%1-%2 \"%3\"").arg(c.start).arg(c.end).arg(c.text).toUtf8());
}
} // namespace QTest

class TestSrtParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void srt_blocks_data();
    void srt_blocks();
    void srt_order_and_separators();
    void ass_lines_data();
    void ass_lines();
    void ass_sections();
    void files_and_encodings();
    void absurd_numbers_saturate();
    void cue_at_data();
    void cue_at();

private:
    QTemporaryDir _dir;
    QString write(const QString& name, const QByteArray& bytes);
};

QString TestSrtParser::write(const QString& name, const QByteArray& bytes) {
    return qorvel::test::write_file(QDir(_dir.path()), name, bytes);
}

void TestSrtParser::srt_blocks_data() {
    QTest::addColumn<QString>("block");
    QTest::addColumn<Cues>("expected");
    QTest::newRow("two lines") << "1\n00:00:01,000 --> 00:00:02,500\nHello\nWorld"
                               << Cues{{1000, 2500, "Hello\nWorld"}};
    // A line of digits alone is taken for a cue number even below the time line, which leaves no
    // text and therefore no cue.
    QTest::newRow("digits-only text is a number")
        << "7\n00:00:03,000 --> 00:00:04,000\n2024" << Cues{};
    // The fraction is read as an integer, not a decimal: ",5" adds 5 ms, not 500.
    QTest::newRow("fraction counts milliseconds")
        << "5\n00:00:01,5 --> 00:00:01,9\nA" << Cues{{1005, 1009, "A"}};
    QTest::newRow("short fields, no spaces")
        << "1:2:3.4-->5:6:7.8\nB" << Cues{{3723004, 18367008, "B"}};
    QTest::newRow("no hours") << "00:01.000 --> 00:02.000\nC" << Cues{};
    // Lines on both sides of the time line are joined into the text, and settings after the end
    // time are dropped.
    QTest::newRow("text before the time line")
        << "Intro\n00:00:05.000 --> 00:00:06.000 align:start\nText"
        << Cues{{5000, 6000, "Intro\nText"}};
    QTest::newRow("header only") << "WEBVTT" << Cues{};
    QTest::newRow("markup kept, lines stripped")
        << "3\n00:00:01,000 --> 00:00:02,000\n  <i>Hi</i>  \n"
        << Cues{{1000, 2000, "<i>Hi</i>"}};
    QTest::newRow("first arrow without times is passed over")
        << "x --> y 00:00:01,000 --> 00:00:02,000\nD" << Cues{{1000, 2000, "D"}};
    QTest::newRow("full-width digits")
        << QStringLiteral("００:００:０１,０００ --> ００:００:０２,０００\nE")
        << Cues{{1000, 2000, "E"}};
    QTest::newRow("end before start kept")
        << "00:00:05,000 --> 00:00:01,000\nF" << Cues{{5000, 1000, "F"}};
}

void TestSrtParser::srt_blocks() {
    QFETCH(QString, block);
    QFETCH(Cues, expected);
    QCOMPARE(detail::parse_srt(block), expected);
}

void TestSrtParser::srt_order_and_separators() {
    // A line holding only blanks separates blocks too. Two cues share the start 1000, so the sort
    // must be stable to keep them in file order, and the block without a time must vanish.
    const QString text = "2\n00:00:05,000 --> 00:00:06,000\nlater\n"
                         "\n \t\n\n"
                         "1\n00:00:01,000 --> 00:00:02,000\nfirst of two\n\n"
                         "3\n00:00:01,000 --> 00:00:03,000\nsecond of two\n"
                         "\n\n\n"
                         "junk without a time\n";
    const Cues expected{
        {1000, 2000, "first of two"}, {1000, 3000, "second of two"}, {5000, 6000, "later"}};
    QCOMPARE(detail::parse_srt(text), expected);
}

void TestSrtParser::ass_lines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<Cues>("expected");
    QTest::newRow("override removed, comma and \\N kept")
        << "Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,{\\an8\\pos(10,20)}Hello, "
           "world\\NLine two"
        << Cues{{1000, 3500, "Hello, world\\NLine two"}};
    QTest::newRow("brace group without backslash stays")
        << "Dialogue: 0,0:00:00.50,0:00:00.90,Default,,0,0,0,,{not a tag}early"
        << Cues{{500, 900, "{not a tag}early"}};
    QTest::newRow("only an override")
        << "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\b1}" << Cues{};
    QTest::newRow("start without centiseconds")
        << "Dialogue: 0,0:00:07,0:00:08.00,Default,,0,0,0,,x" << Cues{};
    QTest::newRow("hours") << "Dialogue: 0,1:02:03.04,1:02:04.00,Default,,0,0,0,,x"
                           << Cues{{3723040, 3724000, "x"}};
    // The fraction is a count of centiseconds whatever its length: "5" gives 50 ms, and "500"
    // gives 5000 ms, so the end lands at 6000.
    QTest::newRow("centiseconds as written")
        << "Dialogue: 0,0:00:01.5,0:00:01.500,Default,,0,0,0,,y" << Cues{{1050, 6000, "y"}};
    QTest::newRow("comment line") << "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,c" << Cues{};
    QTest::newRow("blanks around numbers")
        << "dialogue:0, 0: 00 :01 . 00 ,0:00:02.00,Default,,0,0,0,, z " << Cues{{1000, 2000, "z"}};
    // Commas inside braces do not split fields. If they did, every later field would shift by one
    // and the text would come out as ",w".
    QTest::newRow("comma inside braces of a field")
        << "Dialogue: 0,0:00:01.00,0:00:02.00,{a,b},,0,0,0,,w" << Cues{{1000, 2000, "w"}};
    QTest::newRow("unclosed override kept")
        << "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a{\\b1"
        << Cues{{1000, 2000, "a{\\b1"}};
}

void TestSrtParser::ass_lines() {
    QFETCH(QString, line);
    QFETCH(Cues, expected);
    QCOMPARE(detail::parse_ass(QString::fromLatin1(ASS_HEAD) + line + "\n"), expected);
}

void TestSrtParser::ass_sections() {
    // A Format line holds only for its own section: the second events header, matched in any
    // letter case, clears the previous one, so "no format yet" is dropped. Text as the last field
    // keeps its commas, and cues from both events sections are sorted together.
    const QString text = "[Events]\n"
                         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,before format\n"
                         "Format: Start, End, Text\n"
                         "Dialogue: 0:00:09.00,0:00:10.00,late\n"
                         "Dialogue: 0:00:03.00,0:00:04.00,a, b, c\n"
                         "[Fonts]\n"
                         "Dialogue: 0:00:05.00,0:00:06.00,after fonts\n"
                         "[events]\n"
                         "Dialogue: 0:00:07.00,0:00:08.00,no format yet\n"
                         "Format: Text, Start, End\n"
                         "Dialogue: short,0:00:00.10,0:00:00.20\n";
    const Cues expected{{100, 200, "short"}, {3000, 4000, "a, b, c"}, {9000, 10000, "late"}};
    QCOMPARE(detail::parse_ass(text), expected);
    // The styles section's Format line does not name the event fields.
    QCOMPARE(detail::parse_ass("[V4+ Styles]\nFormat: Start, End, Text\n[Events]\n"
                               "Dialogue: 0:00:01.00,0:00:02.00,x\n"),
             Cues{});
}

// The byte order mark is a separate literal because a hex escape takes in all hex digits that
// follow, so the cue number "1" would otherwise become part of it.
void TestSrtParser::files_and_encodings() {
    QCOMPARE(parse_subtitle(QString()), Cues{});
    QCOMPARE(parse_subtitle(_dir.filePath("missing.srt")), Cues{});

    // BOM, CR LF and lone CR line ends.
    const QString crlf =
        write("a.srt", "\xEF\xBB\xBF"
                       "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n"
                       "\r\n2\r00:00:03,000 --> 00:00:04,000\rB\r");
    QCOMPARE(parse_subtitle(crlf), (Cues{{1000, 2000, QStringLiteral("你好")}, {3000, 4000, "B"}}));

    // A legacy code page (GBK "你好"): times right, undecodable bytes become U+FFFD.
    const QString gbk = write("b.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xC4\xE3\xBA\xC3\n");
    const Cues cues = parse_subtitle(gbk);
    // QCOMPARE leaves the test on failure, so checking the size first protects the cues[0] reads
    // below.
    QCOMPARE(cues.size(), 1);
    QCOMPARE(cues[0].start, 1000);
    QCOMPARE(cues[0].end, 2000);
    QVERIFY(cues[0].text.contains(QChar(0xFFFD)));

    // The extension picks the syntax: ASS text under .srt gives nothing, under .SSA it parses.
    const QByteArray ass = QByteArray(ASS_HEAD) + "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n";
    // ASS times contain no arrow, so the SRT rules find no cue here.
    QCOMPARE(parse_subtitle(write("c.srt", ass)), Cues{});
    QCOMPARE(parse_subtitle(write("c.SSA", ass)), (Cues{{1000, 2000, "x"}}));
    QCOMPARE(parse_subtitle(write("c.ass", ass)), (Cues{{1000, 2000, "x"}}));
    // vtt and sub files are read as SRT.
    QCOMPARE(parse_subtitle(write("d.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nv\n")),
             (Cues{{1000, 2000, "v"}}));
}

void TestSrtParser::absurd_numbers_saturate() {
    // 400 nines exceed even the range of a double, about 1.8e308, so neither an integer nor a
    // floating-point conversion can hold the value.
    const QString huge(400, u'9');
    const Cues srt = detail::parse_srt(huge + ":0:0,0 --> 0:0:1," + huge + "\nX");
    QCOMPARE(srt.size(), 1);
    QCOMPARE(srt[0].start, std::numeric_limits<std::int64_t>::max());
    QCOMPARE(srt[0].end, std::numeric_limits<std::int64_t>::max());
    // The minus sign sends the start to the lowest value, while the oversized fraction sends the
    // end to the highest.
    const Cues ass = detail::parse_ass("[Events]\nFormat: Start, End, Text\nDialogue: -" + huge +
                                       ":0:0.0,0:0:0." + huge + ",Y\n");
    QCOMPARE(ass.size(), 1);
    QCOMPARE(ass[0].start, std::numeric_limits<std::int64_t>::min());
    QCOMPARE(ass[0].end, std::numeric_limits<std::int64_t>::max());
}

void TestSrtParser::cue_at_data() {
    QTest::addColumn<Cues>("cues");
    // Qt Test checks the streamed type against the column, hence the explicit qint64 on each row.
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected"); // empty: none
    // Both ends of a cue are inclusive, so neighbours overlap at the shared instant and the search
    // order decides. The results match a binary search whose middle index rounds down: of three
    // cues B is tried first and wins at 2000 and at 3000, while of two cues A is tried first.
    const Cues touching{{1000, 2000, "A"}, {2000, 3000, "B"}, {3000, 4000, "C"}};
    QTest::newRow("empty list") << Cues{} << qint64(0) << "";
    QTest::newRow("before") << touching << qint64(999) << "";
    QTest::newRow("first start") << touching << qint64(1000) << "A";
    QTest::newRow("shared 2000") << touching << qint64(2000) << "B";
    QTest::newRow("shared 3000") << touching << qint64(3000) << "B";
    QTest::newRow("last end") << touching << qint64(4000) << "C";
    QTest::newRow("after") << touching << qint64(4001) << "";
    const Cues two{{1000, 2000, "A"}, {2000, 3000, "B"}};
    QTest::newRow("two, shared 2000") << two << qint64(2000) << "A";
    // At 7000 the search tries B, moves right to C and ends there, never seeing A although A
    // covers that time. At 1000 it moves left from B and finds A.
    const Cues overlapping{{0, 10000, "A"}, {2000, 3000, "B"}, {4000, 5000, "C"}};
    QTest::newRow("covering cue off the path") << overlapping << qint64(7000) << "";
    QTest::newRow("inner cue") << overlapping << qint64(2500) << "B";
    QTest::newRow("outer cue on the path") << overlapping << qint64(1000) << "A";
    QTest::newRow("end before start") << Cues{{5000, 1000, "X"}} << qint64(3000) << "";
}

void TestSrtParser::cue_at() {
    QFETCH(Cues, cues);
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    const auto text = qorvel::cue_at(cues, ms);
    QCOMPARE(text.value_or(QString()), expected);
    // A null string compares equal to an empty one, so this line is what tells "no cue" from a cue
    // with empty text.
    QCOMPARE(text.has_value(), !expected.isEmpty());
}

QTEST_GUILESS_MAIN(TestSrtParser)
#include "test_srt_parser.moc"
