// Emoji glyphs drawn once and kept: a kept picture gives the pixels that drawing the text gives,
// at any device pixel ratio; it is drawn once per text, font, colour and ratio; the colour emoji
// font's coverage; and button glyphs that the colour font lacks are enlarged to its size.

#include "core/app/theme.h"
#include "ui/emoji_glyphs.h"

#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

using namespace qorvel;

namespace {

bool have_color_emoji() {
    return QFontDatabase::families().contains(QString::fromLatin1(COLOR_EMOJI_FAMILY));
}

// Bounding box of the pixels that are more than half opaque.
QRect ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

class TestEmojiGlyphs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { register_font_substitutions(); }
    void same_pixels_as_text_data();
    void same_pixels_as_text();
    void drawn_once();
    void coverage();
    void outline_glyph_as_large_as_an_emoji();
};

void TestEmojiGlyphs::same_pixels_as_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("folder") << QStringLiteral("📁") << 1.0;
    QTest::newRow("video") << QStringLiteral("🎬") << 1.0;
    QTest::newRow("audio, ratio 2") << QStringLiteral("🎵") << 2.0;
    QTest::newRow("outline glyph, ratio 1.5") << QStringLiteral("⛶") << 1.5;
}

void TestEmojiGlyphs::same_pixels_as_text() {
    QFETCH(QString, text);
    QFETCH(qreal, dpr);
    QFont font = with_color_emoji(app_font(13));
    font.setPixelSize(16);
    const QColor pen(TEXT_MAIN);
    const QPixmap kept = glyph_pixmap(text, font, pen, dpr);
    QVERIFY(!kept.isNull());
    QCOMPARE(kept.devicePixelRatio(), dpr);
    const QSize box =
        QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
    QCOMPARE(kept.deviceIndependentSize().toSize(), box);

    // The same text drawn at an offset into a canvas (on the device pixel grid), and the kept
    // picture copied there.
    const QSize canvas(box.width() + 12, box.height() + 10);
    const auto blank = [&] {
        QImage image(canvas * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        return image;
    };
    QImage drawn = blank();
    {
        QPainter p(&drawn);
        p.setFont(font);
        p.setPen(pen);
        p.drawText(QRect(QPoint(6, 4), box), Qt::AlignLeft | Qt::AlignTop, text);
    }
    QImage copied = blank();
    {
        QPainter p(&copied);
        p.drawPixmap(6, 4, kept);
    }
    QVERIFY(!ink(drawn).isNull());
    QCOMPARE(copied, drawn);
}

void TestEmojiGlyphs::drawn_once() {
    QFont font = with_color_emoji(app_font(13));
    font.setPixelSize(16);
    const QPixmap a = glyph_pixmap(QStringLiteral("🎬"), font, TEXT_MAIN, 1.0);
    const QPixmap b = glyph_pixmap(QStringLiteral("🎬"), font, TEXT_MAIN, 1.0);
    // The same picture, not a new drawing of the glyph.
    QCOMPARE(b.cacheKey(), a.cacheKey());
    // Another size, colour or ratio is another picture.
    QFont larger = font;
    larger.setPixelSize(20);
    QVERIFY(glyph_pixmap(QStringLiteral("🎬"), larger, TEXT_MAIN, 1.0).cacheKey() != a.cacheKey());
    QVERIFY(glyph_pixmap(QStringLiteral("🎬"), font, TEXT_MAIN, 2.0).cacheKey() != a.cacheKey());
    QVERIFY(glyph_pixmap(QStringLiteral("🎬"), font, TEXT_SUB, 1.0).cacheKey() != a.cacheKey());
    const QPixmap c = button_glyph(QStringLiteral("🔊"), app_font(13), 15, TEXT_MAIN, 1.0);
    QCOMPARE(button_glyph(QStringLiteral("🔊"), app_font(13), 15, TEXT_MAIN, 1.0).cacheKey(),
             c.cacheKey());
}

void TestEmojiGlyphs::coverage() {
    if (!have_color_emoji())
        QSKIP("fonts-noto-color-emoji is not installed");
    for (const char* glyph : {"⏮", "⏸", "⏭", "▶", "🔊", "🔉", "🔈", "🔇", "🎨", "📁", "🎬", "🎵"})
        QVERIFY2(color_emoji_covers(QString::fromUtf8(glyph)), glyph);
    QVERIFY(color_emoji_covers(QStringLiteral("▶\uFE0F")));
    QVERIFY(!color_emoji_covers(QStringLiteral("⛶")));
    QVERIFY(!color_emoji_covers(QStringLiteral("播")));
    QVERIFY(!color_emoji_covers(QString()));
}

void TestEmojiGlyphs::outline_glyph_as_large_as_an_emoji() {
    // "⛶" has no colour emoji; drawn at the font size it would be a small outline well inside its
    // em box. Its ink is made as high as the font size, in the colour given.
    for (const int size : {15, 24}) {
        const QImage glyph =
            button_glyph(QStringLiteral("⛶"), app_font(13), size, TEXT_MAIN, 1.0).toImage();
        const QRect box = ink(glyph);
        QVERIFY(!box.isNull());
        QVERIFY2(
            std::abs(box.height() - size) <= 2,
            qPrintable(QStringLiteral("%1 px glyph, ink %2 px high").arg(size).arg(box.height())));
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = glyph.pixelColor(x, y);
                if (c.alpha() > 200)
                    QVERIFY(std::abs(c.red() - TEXT_MAIN.red()) < 8 &&
                            std::abs(c.blue() - TEXT_MAIN.blue()) < 8);
            }
        }
    }
}

QTEST_MAIN(TestEmojiGlyphs)
#include "test_emoji_glyphs.moc"
