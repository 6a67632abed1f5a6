#pragma once
// Emoji drawn once and kept as pixmaps. The glyphs of the colour emoji font are PNG images that
// the font engine decodes again on every drawText, so the glyphs that are painted over and over
// (the playlist's type icons, the control bar's buttons) are drawn once per size from here and
// then only copied. GUI thread only.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

namespace qorvel {

// The colour emoji font (Debian: fonts-noto-color-emoji).
inline constexpr auto COLOR_EMOJI_FAMILY = "Noto Color Emoji";

// `font` with the colour emoji font after its own families: emoji come from it, everything else
// keeps the font's own glyphs and metrics. Without that font installed nothing changes.
QFont with_color_emoji(const QFont& font);

// Whether the colour emoji font is installed and has a glyph for every character of `text`.
bool color_emoji_covers(const QString& text);

// `text` drawn in `font` and `color` (the colour shows only on glyphs that are not colour
// emoji) into a transparent pixmap the size of the text's line box (QFontMetrics::boundingRect
// with Qt::AlignLeft), at device pixel ratio `dpr`. Drawing the pixmap with its top left at a
// rectangle's top left gives the pixels that drawText with Qt::AlignLeft | Qt::AlignTop gives
// there. Kept per text, font, colour and ratio.
QPixmap glyph_pixmap(const QString& text, const QFont& font, const QColor& color, qreal dpr);

// A glyph of a round glyph button at the font pixel size `pixel_size`: from the colour emoji
// font when it has the glyph; otherwise from `base`'s families in `color`, enlarged so that its
// ink is `pixel_size` high, as large as a colour emoji of that size. Kept like glyph_pixmap.
QPixmap button_glyph(const QString& text, const QFont& base, int pixel_size, const QColor& color,
                     qreal dpr);

} // namespace qorvel
