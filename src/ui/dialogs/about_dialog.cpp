/*
 * Builds two modal dialogs, an about box and a Markdown viewer for the licence, and finds the
 * licence text on disk. Each show function creates its dialog over the parent, runs it until it
 * closes and then deletes it, so a dialog serves for one showing. The licence text is read afresh
 * for each viewer and passed in as a string, which leaves the viewer free of file handling. Links
 * in both dialogs go through open_web_link, so an address that is not http or https with a host is
 * logged and not opened.
 */
#include "ui/dialogs/about_dialog.h"

#include "core/app/theme.h"
#include "core/app/version.h"
#include "core/deployment.h"
#include "platform/executable.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/safe_links.h"
#include "ui/plain_text.h"
#include "ui/widgets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qorvel {

namespace {

// The components the player is built on, each with its licence in full-width brackets.
const char* const ACKNOWLEDGEMENTS[] = {
    "C++ 标准库 libstdc++（GPLv3 + GCC 运行库例外）",
    "Qt 6 / Qt Widgets（LGPLv3 / GPLv3）",
};

// The rich text of the maker's site: one anchor showing the host name.
QString site_link_html() {
    // Both values go into one arg() call, which fills the markers in a single pass. With chained
    // calls, an escape such as %2F in the encoded address would be taken for marker %2. Escaping
    // for HTML comes last, so a quote or an ampersand cannot end the attribute early.
    const QUrl site(deployment().maker_site);
    return QStringLiteral("<a href=\"%1\" style=\"color:#4D8DFF; text-decoration:none;\">%2</a>")
        .arg(site.toString(QUrl::FullyEncoded).toHtmlEscaped(), site.host().toHtmlEscaped());
}

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent) {
    frame_dialog(this);
    setFixedSize(R::px(380), R::px(470));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(24), R::px(20), R::px(24), R::px(20));
    lay->setSpacing(R::px(10));

    // The side is given unscaled, as are the font sizes for label_qss, because those helpers scale
    // them. Passing R::px(64) here would scale the logo twice.
    QLabel* logo = gradient_logo(QStringLiteral("▶"), 64);
    lay->addWidget(logo, 0, Qt::AlignHCenter);

    lay->addWidget(plain_label(QStringLiteral("Qorvel Player"), label_qss(TEXT_MAIN, 22, 700),
                               Qt::AlignCenter));
    _version = plain_label(QStringLiteral("版本 ") + app_version(), label_qss(TEXT_SUB, 13),
                           Qt::AlignCenter);
    lay->addWidget(_version);
    lay->addWidget(hline());
    lay->addWidget(
        plain_label(QStringLiteral("开源致谢"), label_qss(TEXT_SUB, 12, 600), Qt::AlignHCenter));
    for (const char* row : ACKNOWLEDGEMENTS)
        lay->addWidget(
            plain_label(QString::fromUtf8(row), label_qss(TEXT_DIM, 12), Qt::AlignHCenter));
    lay->addWidget(
        plain_label(QStringLiteral("Norlune"), label_qss(TEXT_MAIN, 14), Qt::AlignCenter));

    _link = new_plain_label();
    // check-plain-text: rich, one anchor whose address and host are escaped (site_link_html)
    _link->setTextFormat(Qt::RichText);
    _link->setText(site_link_html());
    _link->setAlignment(Qt::AlignCenter);
    _link->setStyleSheet(QStringLiteral("font-size: %1px;").arg(R::fs(13)));
    _link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label's own link opening is turned off here and a click is sent to open_web_link
    // instead. Without this call a click on the anchor would do nothing but emit a signal.
    route_label_links(_link);
    lay->addWidget(_link);

    lay->addWidget(plain_label(QStringLiteral("© %1 版权所有").arg(deployment().maker_name),
                               label_qss(TEXT_DIM, 12), Qt::AlignCenter));
    // The stretch takes up the spare height of the fixed-size box, which keeps the button at the
    // bottom however many acknowledgement rows there are.
    lay->addStretch(1);

    _ok = new QPushButton(QStringLiteral("确定"));
    _ok->setFixedHeight(R::px(40));
    _ok->setCursor(Qt::PointingHandCursor);
    _ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                      "border-radius: %2px; font-size: %3px; } "
                                      "QPushButton:hover { background: #3D7DF0; }")
                           .arg(PRIMARY.name())
                           .arg(R::px(10))
                           .arg(R::fs(14)));
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(_ok);
}

LicenseViewer::LicenseViewer(QWidget* parent, const QString& markdown)
    : QDialog(parent) {
    frame_dialog(this);
    resize(R::px(560), R::px(640));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(16), R::px(12), R::px(16), R::px(16));
    lay->setSpacing(R::px(10));

    auto* header = new QHBoxLayout;
    header->setSpacing(R::px(8));
    header->addWidget(plain_label(QStringLiteral("许可协议"), label_qss(TEXT_MAIN, 16, 700),
                                  Qt::AlignLeft | Qt::AlignVCenter));
    header->addStretch(1);
    _close = new WindowButton(ICON_CLOSE, QStringLiteral("关闭"), true);
    _close->setFixedSize(R::px(32), R::px(32)); // the icon keeps the side it was made with
    // Closing by this button rejects while the about box's button accepts, but the show functions
    // ignore the result of exec(), so both simply close.
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(_close);
    lay->addLayout(header);

    _browser = new SafeTextBrowser;
    _browser->setStyleSheet(QStringLiteral("QTextBrowser { background: %1; color: %2; border: 1px "
                                           "solid rgba(255,255,255,20); border-radius: %3px; "
                                           "font-size: %4px; }")
                                .arg(SURFACE_HI.name(), TEXT_MAIN.name())
                                .arg(R::px(8))
                                .arg(R::fs(13)));
    _browser->set_markdown_text(markdown);
    lay->addWidget(_browser, 1);
}

// Both run held by a guarded pointer: the parent may be destroyed while they run.
void show_about(QWidget* parent) {
    QPointer<AboutBox> box = new AboutBox(parent);
    box->exec();
    // If the parent took the box down with it during exec(), the pointer is null by now and the
    // delete does nothing. A raw pointer would be deleted twice.
    delete box;
}

void show_license(QWidget* parent) {
    QPointer<LicenseViewer> viewer = new LicenseViewer(parent, license_text());
    viewer->exec();
    delete viewer;
}

QString license_text() {
    return license_text(platform::executable_dir());
}

// A candidate that is missing, is not a file or fails to read is passed over for the next name, so
// a broken LICENSE.md still lets LICENSE be shown.
QString license_text(const QString& folder) {
    for (const auto* name : {"LICENSE.md", "LICENSE"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        // An empty folder has to be refused explicitly, because QDir takes an empty path for the
        // working directory and would pick up an unrelated licence file there.
        if (folder.isEmpty() || !QFileInfo(path).isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // readAll() returns whatever it got before a failure, so the error state is the one sign
        // that the text may be cut short.
        if (file.error() != QFileDevice::NoError)
            continue;
        return QString::fromUtf8(bytes); // bytes that are not UTF-8 show as replacement marks
    }
    return QString::fromUtf8(NO_LICENSE_TEXT);
}

} // namespace qorvel
