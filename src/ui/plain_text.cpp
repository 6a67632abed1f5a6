#include "ui/plain_text.h"

#include "core/text_rules.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace qorvel {

namespace {

// The widest line, in pixels, that a tooltip on `screen` shows within the screen's available
// width: the tooltip label adds its frame and a margin of one pixel more on either side.
int tooltip_line_limit(const QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const int frame = QApplication::style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth);
    return screen->availableGeometry().width() - 2 * (2 * frame + 1) - 4;
}

// `line` broken into pieces no wider than `limit` in `metrics`, joined by line breaks: each
// piece ends after its last white space when it has one, else where the next character would
// no longer fit; a character is never split.
QString break_line(const QString& line, const QFontMetrics& metrics, int limit) {
    if (metrics.horizontalAdvance(line) <= limit)
        return line;
    // Each piece is measured whole: the advances of single characters are rounded, and their
    // sum drifts from the width the label lays the piece out in.
    const auto width = [&](qsizetype from, qsizetype to) {
        return metrics.horizontalAdvance(line.sliced(from, to - from));
    };
    QString out;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;       // where the current piece starts
    qsizetype last_space = -1; // just after the piece's last white space
    for (qsizetype at = 0, next = graphemes.toNextBoundary(); next > 0;
         at = next, next = graphemes.toNextBoundary()) {
        // A cut after a white space may leave the rest with this character still too wide.
        while (at > start && width(start, next) > limit) {
            const qsizetype cut = last_space > start ? last_space : at;
            out += QStringView(line).sliced(start, cut - start);
            out += u'\n';
            start = cut;
            last_space = -1;
        }
        if (text::is_space(line[at].unicode()))
            last_space = next;
    }
    out += QStringView(line).sliced(start);
    return out;
}

// `text` with every line wider than `limit` broken (break_line); its own line breaks stay.
QString fit_lines(const QString& text, const QFontMetrics& metrics, int limit) {
    if (limit <= 0)
        return text;
    QString out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text::is_line_break(text[i].unicode()))
            continue;
        out += break_line(text.sliced(from, i - from), metrics, limit);
        if (i < text.size())
            out += text[i];
        from = i + 1;
    }
    return out;
}

} // namespace

QLabel* new_plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tooltip(const QString& text, const QScreen* screen) {
    // A plain tooltip label never wraps, and a rich one cannot break a run without white space:
    // a long name would run off the screen.
    const QString fitted =
        fit_lines(text, QFontMetrics(QToolTip::font()), tooltip_line_limit(screen));
    // The tooltip label decides by this same test whether a text is rich.
    if (!Qt::mightBeRichText(fitted))
        return fitted;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + fitted.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void set_plain_tooltip(QWidget* widget, const QString& text) {
    widget->setToolTip(plain_tooltip(text, widget->screen()));
}

void show_plain_warning(QWidget* parent, const QString& title, const QString& text) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Return and Enter press OK wherever the focus is: without a default button set, the box
    // only has one while the button itself holds the focus.
    box->setDefaultButton(QMessageBox::Ok);
    box->exec();
    delete box;
}

} // namespace qorvel
