#pragma once
// A label that opens a fixed address in the web browser when clicked and turns ACCENT while the
// mouse is over it.

#include <QLabel>

namespace qorvel {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);

    const QString& url() const { return _url; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _apply_style(const QString& color);

    QString _url;
    QString _normal_color;
    QString _hover_color;
};

} // namespace qorvel
