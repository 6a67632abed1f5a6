#pragma once
// The about box and the licence-agreement viewer of the main window's title menu.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace qorvel {

class SafeTextBrowser;
class WindowButton;

// The text shown when no licence file can be read.
inline constexpr auto NO_LICENSE_TEXT = "（未找到许可协议文件）";

// The product's name and version, the open-source acknowledgements, the maker and its site.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);

    QLabel* version_label() const { return _version; }
    QLabel* link_label() const { return _link; }
    QPushButton* ok_button() const { return _ok; }

private:
    QLabel* _version;
    QLabel* _link;
    QPushButton* _ok;
};

// The licence text rendered as Markdown, with a close button.
class LicenseViewer : public QDialog {
    Q_OBJECT
public:
    LicenseViewer(QWidget* parent, const QString& markdown);

    SafeTextBrowser* browser() const { return _browser; }
    WindowButton* close_button() const { return _close; }

private:
    SafeTextBrowser* _browser;
    WindowButton* _close;
};

// Builds the about box over `parent` and runs it modally until it closes.
void show_about(QWidget* parent);
// Builds the licence viewer over `parent` with license_text() and runs it modally.
void show_license(QWidget* parent);

// The licence text beside the running executable ("LICENSE.md", else "LICENSE"), read anew.
QString license_text();
// The licence text in `folder`: the first of "LICENSE.md" and "LICENSE" that is a regular file
// and can be read, as UTF-8; NO_LICENSE_TEXT when there is none.
QString license_text(const QString& folder);

} // namespace qorvel
