#include "ui/emoji_glyphs.h"

#include "core/text_rules.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRawFont>

#include <cmath>

namespace qorvel {

namespace {

// A handful of glyphs at a few sizes is all the player draws; a cache that grows past this is
// being fed something else and starts again.
constexpr qsizetype MAX_KEPT = 256;

QHash<QString, QPixmap>& kept() {
    static QHash<QString, QPixmap> cache;
    static const bool cleared_at_exit = [] {
        // The pixmaps go before the application object does.
        qAddPostRoutine([] { kept().clear(); });
        return true;
    }();
    Q_UNUSED(cleared_at_exit);
    return cache;
}

QString font_key(const QFont& font) {
    return font.families().join(u',') + u'|' + QString::number(font.pixelSize()) + u'|' +
           QString::number(font.pointSizeF()) + u'|' + QString::number(font.weight()) + u'|' +
           QString::number(int(font.style())) + u'|' + QString::number(int(font.stretch()));
}

QString color_key(const QColor& color, qreal dpr) {
    return QString::number(color.rgba(), 16) + u'|' + QString::number(dpr);
}

QPixmap remember(const QString& key, const QPixmap& pixmap) {
    QHash<QString, QPixmap>& cache = kept();
    if (cache.size() >= MAX_KEPT)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap draw_glyph(const QString& text, const QFont& font, const QColor& color, qreal dpr) {
    const QSize size =
        QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
    if (size.isEmpty())
        return {};
    const QSize device(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    QPixmap pixmap(device);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
    return pixmap;
}

} // namespace

QFont with_color_emoji(const QFont& font) {
    QFont out = font;
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    families << QString::fromLatin1(COLOR_EMOJI_FAMILY);
    out.setFamilies(families);
    return out;
}

bool color_emoji_covers(const QString& text) {
    static QRawFont emoji = [] {
        // The font engine goes before the application object does, as the pixmaps do.
        qAddPostRoutine([] { emoji = QRawFont(); });
        QFont font(QString::fromLatin1(COLOR_EMOJI_FAMILY));
        font.setPixelSize(16);
        const QRawFont raw = QRawFont::fromFont(font);
        // fromFont answers with whatever font matched; only the emoji font itself counts.
        return raw.familyName() == QLatin1String(COLOR_EMOJI_FAMILY) ? raw : QRawFont();
    }();
    if (!emoji.isValid() || text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        // Variation selectors and joiners carry no glyph of their own.
        if (c == 0xFE0F || c == 0xFE0E || c == 0x200D)
            continue;
        if (!emoji.supportsCharacter(c))
            return false;
    }
    return true;
}

QPixmap glyph_pixmap(const QString& text, const QFont& font, const QColor& color, qreal dpr) {
    const QString key =
        QStringLiteral("t|") + text + u'|' + font_key(font) + u'|' + color_key(color, dpr);
    if (const auto it = kept().constFind(key); it != kept().cend())
        return it.value();
    return remember(key, draw_glyph(text, font, color, dpr));
}

QPixmap button_glyph(const QString& text, const QFont& base, int pixel_size, const QColor& color,
                     qreal dpr) {
    const QString key = QStringLiteral("b|") + text + u'|' + font_key(base) + u'|' +
                        QString::number(pixel_size) + u'|' + color_key(color, dpr);
    if (const auto it = kept().constFind(key); it != kept().cend())
        return it.value();
    QFont font = base;
    font.setPixelSize(std::max(1, pixel_size));
    if (color_emoji_covers(text)) {
        QStringList families{QString::fromLatin1(COLOR_EMOJI_FAMILY)};
        families << base.families();
        font.setFamilies(families);
    } else {
        // An outline glyph (from whichever font has it) is usually drawn well inside its em
        // box: make its ink as high as a colour emoji's picture of this size.
        const qreal ink = QFontMetricsF(font).tightBoundingRect(text).height();
        if (ink > 0)
            font.setPixelSize(
                std::max(1, int(text::round_half_even(qreal(pixel_size) * pixel_size / ink))));
    }
    return remember(key, draw_glyph(text, font, color, dpr));
}

} // namespace qorvel
