#pragma once
// Pieces shared by the player's frameless dialogs (about box, licence viewer, update dialog and
// information box) and the main window's menus.

#include <QColor>
#include <QString>

class QDialog;
class QLabel;

namespace qorvel {

// "color: …; font-size: …px;" with the scaled font size, and the weight when one is given.
QString label_qss(const QColor& color, int size, int weight = 0);
// A plain-text label (it may show outside text) with its own style.
QLabel* plain_label(const QString& text, const QString& qss,
                    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// Modal, frameless, on the surface colour.
void frame_dialog(QDialog* dialog);
// The square logo with one glyph on the accent gradient, `side` pixels before scaling.
QLabel* gradient_logo(const QString& glyph, int side);
// The style sheet of the main window's menus (the title menu, the IPTV button's menu): a dark
// surface panel with a hairline border, the entry under the pointer washed in blue.
QString window_menu_qss();

} // namespace qorvel
