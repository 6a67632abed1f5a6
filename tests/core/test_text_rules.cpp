/*
 * Fixes the exact behaviour of small text and number helpers in places where Qt or C++ would give
 * another answer or leave the case open. It covers which characters count as blank or as a line
 * end, how halves are rounded, division with negative numbers, and texts measured in code points
 * instead of UTF-16 units. The tests are independent of each other, and the tables hold the edge
 * cases as rows.
 */
#include "core/text_rules.h"

#include <QtTest>

using namespace qorvel;

class TestTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void strip_data();
    void strip();
    void split_lines_data();
    void split_lines();
    void split_ws();
    void round_half_even_data();
    void round_half_even();
    void round_to();
    void floor_div_mod();
    void code_point_order();
    void left_code_points();
    void cut_code_points_data();
    void cut_code_points();
};

void TestTextRules::strip_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QStringLiteral(" \t a b \r\n") << QStringLiteral("a b");
    // The control characters 1C to 1F count as white here, though their name suggests separators.
    QTest::newRow("file separators")
        << QStringLiteral("\x1c\x1d\x1e\x1fx\x1f") << QStringLiteral("x");
    QTest::newRow("ideographic space")
        << QStringLiteral("\u3000名字\u3000") << QStringLiteral("名字");
    QTest::newRow("nbsp, nel, thin")
        << QStringLiteral("\u00a0\u0085\u2009x\u202f\u205f") << QStringLiteral("x");
    // U+200B is invisible but is not white space, so a name that starts with it keeps it.
    QTest::newRow("zero-width space is not white")
        << QStringLiteral("\u200bx") << QStringLiteral("\u200bx");
    QTest::newRow("all white") << QStringLiteral("\u2028\u2029 ") << QString();
}

void TestTextRules::strip() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(text::strip(input), expected);
}

void TestTextRules::split_lines_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    // An empty text has no lines at all, not one empty line.
    QTest::newRow("empty") << QString() << QStringList{};
    // CR LF is a single break, and a break at the very end opens no further line: two breaks, two
    // lines.
    QTest::newRow("crlf is one") << QStringLiteral("a\r\nb\n") << QStringList{"a", "b"};
    QTest::newRow("blank lines kept") << QStringLiteral("\n\nx") << QStringList{"", "", "x"};
    QTest::newRow("cr alone") << QStringLiteral("a\rb") << QStringList{"a", "b"};
    // The literal is cut after each \x escape because the next letter is a hex digit and would
    // join it.
    QTest::newRow("vt ff fs gs rs") << QStringLiteral("a\vb\fc\x1c"
                                                      "d\x1d"
                                                      "e\x1e"
                                                      "f")
                                    << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("unicode breaks")
        << QStringLiteral("a\u0085b\u2028c\u2029") << QStringList{"a", "b", "c"};
    // Only CR followed by LF is joined. In the other order they are two breaks with an empty line
    // between them.
    QTest::newRow("lf cr is two") << QStringLiteral("a\n\rb") << QStringList{"a", "", "b"};
    // 1F is white for strip but does not end a line, unlike 1C, 1D and 1E above.
    QTest::newRow("unit separator is not a break") << QStringLiteral("a\x1f"
                                                                     "b")
                                                   << QStringList{QStringLiteral("a\x1f"
                                                                                 "b")};
}

void TestTextRules::split_lines() {
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QCOMPARE(text::split_lines(input), expected);
}

void TestTextRules::split_ws() {
    // A run of blanks separates once, and blanks at the ends give no empty parts. The extra
    // parentheses keep the commas in the braces from being taken as macro arguments.
    QCOMPARE(text::split_ws(QStringLiteral("  a \u3000b\tc ")), (QStringList{"a", "b", "c"}));
    QCOMPARE(text::split_ws(QStringLiteral(" \u2003 ")), QStringList{});
}

void TestTextRules::round_half_even_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("12.5") << 12.5 << qint64(12);
    // A tie goes to the even neighbour: 17.5 lies between 17 and 18 and gives 18, while 12.5 above
    // gives 12.
    QTest::newRow("17.5") << 17.5 << qint64(18);
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    // Just past the half is no tie, so the nearest number wins even though it is odd.
    QTest::newRow("2.5000001") << 2.5000001 << qint64(3);
    // Converting NaN or infinity to an integer is undefined in C++, so both need a fixed result: 0
    // here, and the largest qint64 for plus infinity.
    QTest::newRow("nan") << qQNaN() << qint64(0);
    QTest::newRow("+inf") << qInf() << std::numeric_limits<qint64>::max();
}

void TestTextRules::round_half_even() {
    QFETCH(double, x);
    QFETCH(qint64, expected);
    QCOMPARE(text::round_half_even(x), expected);
}

void TestTextRules::round_to() {
    QCOMPARE(text::round_to(2.675, 2), 2.67); // 2.675 is really 2.67499999...
    QCOMPARE(text::round_to(0.125, 2), 0.12);
    // 0.375 is exact in binary and so a real tie between 0.37 and 0.38; the even last digit wins.
    // The same rule takes 0.125 down to 0.12.
    QCOMPARE(text::round_to(0.375, 2), 0.38);
    QCOMPARE(text::round_to(123.45, 1), 123.5); // 123.45 is really 123.4500000000000028...
}

void TestTextRules::floor_div_mod() {
    QCOMPARE(text::floor_div(7, 2), 3);
    // -3.5 is rounded down to -4, where the / of C++ cuts towards zero and gives -3.
    QCOMPARE(text::floor_div(-7, 2), -4);
    QCOMPARE(text::floor_div(7, -2), -4);
    QCOMPARE(text::floor_div(-8, 2), -4);
    // The remainder belongs to the floored quotient: -7 - 2 * (-4) = 1. It takes the sign of the
    // divisor, so the next line gives 7 - (-2) * (-4) = -1.
    QCOMPARE(text::floor_mod(-7, 2), 1);
    QCOMPARE(text::floor_mod(7, -2), -1);
}

void TestTextRules::code_point_order() {
    const QString astral = QStringLiteral("\U0001F600"); // surrogate pair D83D DE00
    const QString bmp_high = QStringLiteral("\uFF21");   // above the surrogates as a unit
    // The unit D83D is below FF21, so plain comparison puts the emoji first. By code point 1F600
    // is above FF21, and the order turns round.
    QVERIFY(QString::compare(astral, bmp_high) < 0);     // UTF-16 unit order
    QVERIFY(text::compare_code_points(astral, bmp_high) > 0);
    QVERIFY(text::less_code_points(QStringLiteral("ab"), QStringLiteral("abc")));
    QCOMPARE(text::compare_code_points(QStringLiteral("同"), QStringLiteral("同")), 0);
    // The QString has four units, but the pair counts as one character.
    QCOMPARE(text::code_point_count(QStringLiteral("a\U0001F600b")), 3);
}

void TestTextRules::left_code_points() {
    // 59 letters and a character outside the BMP: the first 60 characters keep the whole pair;
    // the first 59 leave it out rather than cut it.
    const QString text = QString(59, u'a') + QStringLiteral("\U0001F3AC") + QStringLiteral("tail");
    QCOMPARE(text::left_code_points(text, 60), QString(59, u'a') + QStringLiteral("\U0001F3AC"));
    QCOMPARE(text::left_code_points(text, 59), QString(59, u'a'));
    QCOMPARE(text::left_code_points(QStringLiteral("\U0001F3AC\U0001F3AC"), 1),
             QStringLiteral("\U0001F3AC"));
    // A limit beyond the end returns the whole text.
    QCOMPARE(text::left_code_points(QStringLiteral("ab"), 60), QStringLiteral("ab"));
}

void TestTextRules::cut_code_points_data() {
    const QString film = QStringLiteral("\U0001F3AC"); // a surrogate pair
    const QString dots = QStringLiteral("…");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "abc" << 5 << "abc";
    QTest::newRow("exactly max") << "abcde" << 5 << "abcde";
    // The dots count towards the limit: with a limit of 5, four letters stay and the dots are the
    // fifth character.
    QTest::newRow("one over") << "abcdef" << 5 << "abcd" + dots;
    QTest::newRow("empty") << "" << 3 << "";
    // With a limit of 1 the dots take up all the room and no letter is left.
    QTest::newRow("max 1") << "ab" << 1 << dots;
    // Pairs count once and are never cut in two.
    QTest::newRow("pairs fit") << film.repeated(5) << 5 << film.repeated(5);
    QTest::newRow("pairs cut") << film.repeated(6) << 5 << film.repeated(4) + dots;
    // Six characters with a limit of 4 leave room for three and the dots. The pair is the fourth,
    // so it goes as a whole.
    QTest::newRow("pair at the cut") << "abc" + film + "de" << 4 << "abc" + dots;
    QTest::newRow("pair kept before the cut") << "ab" + film + "cde" << 4 << "ab" + film + dots;
}

void TestTextRules::cut_code_points() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, expected);
    const QString got = text::cut_code_points(text, max);
    QCOMPARE(got, expected);
    // Counted in code points, as size() would count each pair twice and reject correct results.
    QVERIFY(text::code_point_count(got) <= max);
    QCOMPARE(text::cut_code_points(got, max), got); // a cut text stays as it is
}

QTEST_GUILESS_MAIN(TestTextRules)
#include "test_text_rules.moc"
