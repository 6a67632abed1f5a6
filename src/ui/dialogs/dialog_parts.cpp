/*
 * Supplies the shared look of the dialogs and menus as style sheet texts and ready-made labels.
 * Sizes come in unscaled and are scaled here, so callers must not scale them first. Returned
 * labels have no parent yet; the layout they are added to gives them one.
 */
#include "ui/dialogs/dialog_parts.h"

#include "core/app/theme.h"
#include "ui/plain_text.h"

#include <QDialog>
#include <QLabel>

namespace qorvel {

QString label_qss(const QColor& color, int size, int weight) {
    QString qss = QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(R::fs(size));
    // A weight of 0 leaves the property out, so the label keeps the weight it would have anyway;
    // 700 appends " font-weight: 700;".
    if (weight)
        qss += QStringLiteral(" font-weight: %1;").arg(weight);
    return qss;
}

QLabel* plain_label(const QString& text, const QString& qss, Qt::Alignment align) {
    QLabel* label = new_plain_label(text);
    label->setStyleSheet(qss);
    label->setAlignment(align);
    return label;
}

void frame_dialog(QDialog* dialog) {
    // This replaces all window flags and hides a visible window, so it belongs before the dialog
    // is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setModal(true);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(SURFACE.name()));
}

QLabel* gradient_logo(const QString& glyph, int side) {
    QLabel* logo = new_plain_label(glyph);
    logo->setFixedSize(R::px(side), R::px(side));
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %1, stop:0.5 "
                       "#4D8DFF, stop:1 #7C5CFF); border-radius: %2px; color: white; "
                       "font-size: %3px; font-weight: 700;")
            .arg(ACCENT.name())
            .arg(R::px(16))
            .arg(R::fs(30)));
    return logo;
}

QString window_menu_qss() {
    // Marker %4 occurs three times, so the single R::px(6) sets the panel padding, the entries'
    // vertical padding and their corner radius together.
    return QStringLiteral(
               "QMenu { background: %1; color: %2; border: 1px solid rgba(255,255,255,31); "
               "border-radius: %3px; padding: %4px; font-size: %5px; } QMenu::item { "
               "padding: %4px %6px; border-radius: %4px; } QMenu::item:selected { "
               "background: rgba(77,141,255,90); }")
        .arg(SURFACE.name(), TEXT_MAIN.name())
        .arg(R::px(8))
        .arg(R::px(6))
        .arg(R::fs(13))
        .arg(R::px(24));
}

} // namespace qorvel
