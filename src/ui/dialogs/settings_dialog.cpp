/*
 * Builds and runs the modal settings window, where the user enters a network-folder address, an
 * IPTV source and the limits for channel probing. The constructor builds the sections, measures
 * the window once with both error messages shown, and then fills in the saved values. The current
 * mode, web or local network, decides which placeholder, hint, error text and normaliser go with
 * the address field. Saving runs the checks and accepts the dialog when they pass, after which the
 * getters give the values. The clear links act at once, so cancelling does not bring back what
 * they cleared.
 */
#include "ui/dialogs/settings_dialog.h"

#include "core/app/app_settings.h"
#include "core/app/net_path.h"
#include "core/app/theme.h"
#include "core/probe/probe_cache.h"
#include "core/sources/iptv.h"
#include "core/sources/net_scan.h"
#include "core/text_rules.h"
#include "platform/file_names.h"
#include "platform/path_examples.h"
#include "ui/plain_text.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace qorvel {

namespace {

// The local-network and local-file examples are the platform's own forms.
const QString LAN_PLACEHOLDER =
    QStringLiteral("例如：") + platform::path_examples().lan_addresses.join(QStringLiteral(" 或 "));
const QString WEB_PLACEHOLDER =
    QStringLiteral("例如：https://files.example.com/media/ 或 files.example.com/media");
// These texts are built during static initialisation. That works because path_examples() keeps its
// data in a function-local static, which is made on the first call whatever order the source files
// are initialised in.
const QString LAN_ERROR =
    QStringLiteral("地址格式不正确，应为") + platform::path_examples().lan_forms;
const QString WEB_ERROR = QStringLiteral("地址格式不正确，应为 http(s)://域名/路径 开头的网址");
const QString LAN_HINT = platform::path_examples().lan_hint;
const QString WEB_HINT = QStringLiteral("自动读取目录列表页里的媒体文件");

const QString IPTV_PLACEHOLDER = QStringLiteral("例如：https://tv.example.com/live.m3u 或 ") +
                                 platform::path_examples().iptv_file;
const QString IPTV_ERROR = QStringLiteral(
    "地址格式不正确，应为 http(s):// 播放列表地址，或已存在的本地 .m3u/.m3u8/.txt 文件");
// The first entry is the one a file dialog starts with. The second lets the user pick a file with
// another ending, which _check() still has to accept before it can be saved.
const QString IPTV_FILTER = QStringLiteral("IPTV 播放列表 (*.m3u *.m3u8 *.txt);;所有文件 (*.*)");

// One style sheet for both spin box kinds.
const QString SPIN_QSS =
    QStringLiteral("QSpinBox, QDoubleSpinBox { background: %1; color: %2; border: 1px solid "
                   "rgba(255,255,255,31); border-radius: %3px; padding: 0 %4px; font-size: %5px; } "
                   "QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid %6; } "
                   "QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, "
                   "QDoubleSpinBox::down-button { width: %7px; }");

// The step buttons. Sized by width alone they keep the style's own light bevels, too low at the
// box's height to show their symbols (a white bar and a dot): these rules draw them flat on the
// box, with a plus and a minus (dimmed when the value is at that end of its range).
const QString SPIN_BUTTONS_QSS = QStringLiteral(
    " QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; "
    "subcontrol-position: top right; width: %1px; border: none; background: transparent; "
    "border-top-right-radius: %2px; } "
    "QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; "
    "subcontrol-position: bottom right; width: %1px; border: none; background: transparent; "
    "border-bottom-right-radius: %2px; } "
    "QSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::up-button:hover, "
    "QDoubleSpinBox::down-button:hover { background: rgba(255,255,255,28); } "
    "QSpinBox::up-button:pressed, QSpinBox::down-button:pressed, "
    "QDoubleSpinBox::up-button:pressed, QDoubleSpinBox::down-button:pressed { background: "
    "rgba(255,255,255,48); } "
    "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/qorvel/spin_plus.svg); "
    "width: %3px; height: %3px; } "
    "QSpinBox::up-arrow:off, QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off, "
    "QDoubleSpinBox::up-arrow:disabled { image: url(:/qorvel/spin_plus_off.svg); } "
    "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/qorvel/spin_minus.svg); "
    "width: %3px; height: %3px; } "
    "QSpinBox::down-arrow:off, QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:off, "
    "QDoubleSpinBox::down-arrow:disabled { image: url(:/qorvel/spin_minus_off.svg); }");

// Whatever is not MODE_WEB counts as the local network, the same rule as in _set_mode(). The
// reference stays valid because both texts live as long as the program.
const QString& placeholder_of(const QString& mode) {
    return mode == MODE_WEB ? WEB_PLACEHOLDER : LAN_PLACEHOLDER;
}

const QString& error_of(const QString& mode) {
    return mode == MODE_WEB ? WEB_ERROR : LAN_ERROR;
}

// Makes a filled button when `primary` is set, else a transparent one whose text brightens under
// the pointer. `strong` matters only for the transparent kind, where it gives the bright text
// colour from the start.
QPushButton* make_btn(const QString& text, bool primary = false, bool strong = false) {
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    // Without focus, a click on the button leaves the keyboard focus and the cursor in the field
    // being edited.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(R::px(38));
    b->setMinimumWidth(R::px(84));
    const int radius = R::px(10);
    const int font = R::fs(14);
    if (primary) {
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                        "border-radius: %2px; padding: 0 %3px; font-size: %4px; "
                                        "font-weight: 600; } "
                                        "QPushButton:hover { background: #3D7DF0; } "
                                        "QPushButton:pressed { background: #3468D6; }")
                             .arg(PRIMARY.name())
                             .arg(radius)
                             .arg(R::px(18))
                             .arg(font));
    } else {
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                           "border-radius: %2px; padding: 0 %3px; font-size: %4px; } "
                           "QPushButton:hover { background: rgba(255,255,255,28); color: %5; } "
                           "QPushButton:pressed { background: rgba(255,255,255,48); }")
                .arg(strong ? TEXT_MAIN.name() : TEXT_SUB.name())
                .arg(radius)
                .arg(R::px(14))
                .arg(font)
                .arg(TEXT_MAIN.name()));
    }
    return b;
}

// Appends a section's title, sub-text, inner column, a little space and a line to `parent`;
// returns the inner column, which the caller fills.
QVBoxLayout* make_section(QVBoxLayout* parent, const QString& title, const QString& sub = {}) {
    auto* head = new_plain_label(title);
    head->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                            .arg(TEXT_MAIN.name())
                            .arg(R::fs(15)));
    parent->addWidget(head);
    // An empty sub-text adds no label at all, since an empty one would still take a row and its
    // spacing in the layout.
    if (!sub.isEmpty()) {
        auto* subtext = new_plain_label(sub);
        subtext->setWordWrap(true);
        subtext->setStyleSheet(
            QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(13)));
        parent->addWidget(subtext);
    }
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(R::px(10));
    // The inner column is placed before the spacing and the line, so whatever the caller adds to
    // it later still appears above the line that closes the section.
    parent->addLayout(inner);
    parent->addSpacing(R::px(6));
    parent->addWidget(hline());
    return inner;
}

QLineEdit* make_line_edit(const QString& placeholder = {}) {
    auto* e = new QLineEdit;
    e->setFixedHeight(R::px(40));
    e->setPlaceholderText(placeholder);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                                    "rgba(255,255,255,31); border-radius: %3px; padding: 0 %4px; "
                                    "font-size: %5px; } "
                                    "QLineEdit:focus { border: 1px solid %6; }")
                         .arg(SURFACE_HI.name())
                         .arg(TEXT_MAIN.name())
                         .arg(R::px(10))
                         .arg(R::px(12))
                         .arg(R::fs(13))
                         .arg(ACCENT.name()));
    return e;
}

// An integer spin box when `decimals` is 0, else a decimal one. The range is set before the
// value, so a value outside it shows as the nearer bound. The numbers are written in the C
// locale: the decimal separator is "." whatever the user's locale.
QAbstractSpinBox* make_spin(double value, double low, double high, double step,
                            const QString& suffix, int decimals = 0) {
    QAbstractSpinBox* box = nullptr;
    if (decimals != 0) {
        auto* d = new QDoubleSpinBox;
        d->setDecimals(decimals);
        d->setRange(low, high);
        d->setSingleStep(step);
        d->setSuffix(suffix);
        d->setValue(value);
        box = d;
    } else {
        auto* i = new QSpinBox;
        // Bounds, step and value pass through the same rounding, so a fractional bound and a value
        // equal to it end up as the same whole number.
        const auto whole = [](double x) { return static_cast<int>(text::round_half_even(x)); };
        i->setRange(whole(low), whole(high));
        i->setSingleStep(whole(step));
        i->setSuffix(suffix);
        // The value is clamped as a 64-bit number before it is narrowed to int. A stored
        // 5000000000 therefore becomes the upper bound; narrowed first, it would turn into an
        // unrelated number that might even lie within the range.
        i->setValue(static_cast<int>(
            std::clamp<qint64>(text::round_half_even(value), whole(low), whole(high))));
        box = i;
    }
    box->setLocale(QLocale::c());
    box->setFixedHeight(R::px(36));
    box->setFixedWidth(R::px(124));
    // The box takes focus by a click only, so neither Tab nor the mouse wheel moves the keyboard
    // focus into it.
    box->setFocusPolicy(Qt::ClickFocus);
    box->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    // Each sheet gets its arguments before the two are joined, because both number their markers
    // from %1. The button width, R::px(14), is given to both; the second sheet comes later and
    // wins for the same selector, so change the two together.
    box->setStyleSheet(SPIN_QSS.arg(SURFACE_HI.name())
                           .arg(TEXT_MAIN.name())
                           .arg(R::px(6))
                           .arg(R::px(8))
                           .arg(R::fs(13))
                           .arg(ACCENT.name())
                           .arg(R::px(14)) +
                       SPIN_BUTTONS_QSS.arg(R::px(14)).arg(R::px(6)).arg(R::px(10)));
    return box;
}

// A caption above `widget`; both carry `tip`.
QVBoxLayout* make_field(const QString& label, QWidget* widget, const QString& tip) {
    auto* column = new QVBoxLayout;
    column->setSpacing(R::px(4));
    auto* caption = new_plain_label(label);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_SUB.name()).arg(R::fs(12)));
    set_plain_tooltip(caption, tip);
    set_plain_tooltip(widget, tip);
    column->addWidget(caption);
    column->addWidget(widget);
    return column;
}

// Marker %4 gives the indicator its width and height, and %8 both its fill and its border when
// checked. The box takes no keyboard focus, so it is toggled with the mouse.
QCheckBox* make_check(const QString& text, bool checked, const QString& tip = {}) {
    auto* c = new QCheckBox(text);
    c->setChecked(checked);
    c->setCursor(Qt::PointingHandCursor);
    c->setFocusPolicy(Qt::NoFocus);
    if (!tip.isEmpty())
        set_plain_tooltip(c, tip);
    c->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: %2px; spacing: %3px; } "
                       "QCheckBox::indicator { width: %4px; height: %4px; border: 1px solid "
                       "rgba(255,255,255,64); border-radius: %5px; background: %6; } "
                       "QCheckBox::indicator:hover { border: 1px solid %7; } "
                       "QCheckBox::indicator:checked { background: %8; border: 1px solid %8; }")
            .arg(TEXT_MAIN.name())
            .arg(R::fs(13))
            .arg(R::px(8))
            .arg(R::px(16))
            .arg(R::px(4))
            .arg(SURFACE_HI.name())
            .arg(ACCENT.name())
            .arg(PRIMARY.name()));
    return c;
}

// The red message under a field; hidden until a validation fails.
QLabel* make_error_label() {
    auto* label = new_plain_label();
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(DANGER.name()).arg(R::fs(12)));
    // A hidden label takes no room in the layout. That is why fit_height() has to show both
    // messages before it measures.
    label->hide();
    return label;
}

// A clear action that looks like a small text link.
QPushButton* make_clear_link(const QString& text) {
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; "
                                    "color: %1; font-size: %2px; text-align: left; padding: 0; } "
                                    "QPushButton:hover { color: %3; }")
                         .arg(TEXT_DIM.name())
                         .arg(R::fs(12))
                         .arg(DANGER.name()));
    return b;
}

QHBoxLayout* row_with_link(QPushButton* link) {
    auto* row = new QHBoxLayout;
    row->addWidget(link);
    // The stretch keeps the link at its natural width. Without it the button would fill the row,
    // and a click on the blank space beside the text would clear the saved value.
    row->addStretch(1);
    return row;
}

} // namespace

// The two functions that open the system's dialogs, kept as replaceable values so that
// set_choosers() can put others in their place. The start path goes in as a file URL and the
// answer is turned back into a path; the browse methods take an empty path to mean that nothing
// was chosen.
SettingsDialog::Choosers SettingsDialog::native_choosers() {
    return {
        // Answers as URLs keep every byte of a name that is not UTF-8 (platform/file_names.h).
        [](QWidget* parent, const QString& caption, const QString& start) {
            return platform::path_from_url(
                QFileDialog::getExistingDirectoryUrl(parent, caption, platform::file_url(start)));
        },
        [](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
            return platform::path_from_url(
                QFileDialog::getOpenFileUrl(parent, caption, platform::file_url(start), filter));
        },
    };
}

// The mode comes from the form of the saved address, and missing probe options are replaced by the
// defaults of ProbeOptions. Both are set before the body runs, because building the IPTV section
// reads _probe for the starting values of its boxes.
SettingsDialog::SettingsDialog(QWidget* parent, const QString& current, const QString& iptv,
                               const std::optional<ProbeOptions>& probe)
    : QDialog(parent)
    , _mode(is_http_url(current) ? MODE_WEB : MODE_LAN)
    , _probe(probe.value_or(ProbeOptions{}))
    , _choosers(native_choosers()) {
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(SURFACE.name()));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(R::px(22), R::px(16), R::px(22), R::px(18));
    lay->setSpacing(R::px(10));

    auto* head = new QHBoxLayout;
    head->setSpacing(R::px(8));
    auto* title = new_plain_label(QStringLiteral("设置"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 700;")
                             .arg(TEXT_MAIN.name())
                             .arg(R::fs(16)));
    head->addWidget(title);
    head->addStretch(1);
    auto* close = new WindowButton(ICON_CLOSE, QStringLiteral("关闭"), true);
    close->setFixedSize(R::px(30), R::px(30));
    // Closing rejects the dialog just as the cancel button does, so edits in the fields are
    // dropped.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    lay->addLayout(head);
    lay->addWidget(hline());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(R::px(10));
    lay->addLayout(body, 1);
    _build_net_folder_section(body);
    _build_iptv_section(body);
    body->addStretch(1);
    lay->addLayout(_build_buttons());
    // The measuring has to wait until the sections and the button row are all in the layout, since
    // anything added later would not be counted in the fixed height.
    fit_height(lay);

    // This needs the chips, the hint, the address field and its error label, so it cannot run
    // before the network section is built.
    _set_mode(_mode);
    set_saved(current, iptv);
}

void SettingsDialog::fit_height(QLayout* lay) {
    // The window is R::px(560) by R::px(640) unless its content, with both messages shown, needs
    // more height with the fonts at hand (the CJK fonts standing in for the designed one are
    // taller); it never changes size afterwards.
    _err->setText(LAN_ERROR);
    _iptv_err->setText(IPTV_ERROR);
    _err->show();
    _iptv_err->show();
    // Style sheet fonts are applied when a widget is polished, which normally happens on first
    // show. Polishing now makes the measured text heights those of the final fonts.
    ensurePolished();
    const int width = R::px(560);
    // The wrapped labels get taller as the window gets narrower, so the height is asked for at the
    // exact width the window will have.
    const int needed = lay->totalHeightForWidth(width);
    // The messages were shown for measuring only. They are hidden and emptied again so that the
    // dialog does not open with errors on it.
    _err->hide();
    _iptv_err->hide();
    _err->clear();
    _iptv_err->clear();
    // With R::px(640) equal to 640, a needed height of 610 gives a window 640 high and a needed
    // height of 700 gives 700.
    setFixedSize(width, std::max(R::px(640), needed));
}

// Takes effect from the next press of a browse button. The browse methods call both functions
// without testing them, so neither may be left empty.
void SettingsDialog::set_choosers(Choosers choosers) {
    _choosers = std::move(choosers);
}

void SettingsDialog::_build_net_folder_section(QVBoxLayout* body) {
    QVBoxLayout* inner = make_section(
        body, QStringLiteral("网络文件夹"),
        QStringLiteral("设置好后，点工具栏的网络图标即可直接打开；支持局域网共享和互联网 "
                       "HTTP(S) 目录。"));

    auto* modes = new QHBoxLayout;
    modes->setSpacing(R::px(8));
    _chip_lan = new Chip(QStringLiteral("局域网共享"));
    _chip_web = new Chip(QStringLiteral("互联网 HTTP(S)"));
    // Switching the mode keeps the typed text, which is then normalised by the rules of the new
    // mode when it is read or checked.
    connect(_chip_lan, &QPushButton::clicked, this, [this] { _set_mode(MODE_LAN); });
    connect(_chip_web, &QPushButton::clicked, this, [this] { _set_mode(MODE_WEB); });
    _hint = new_plain_label();
    _hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_DIM.name()).arg(R::fs(12)));
    modes->addWidget(_chip_lan);
    modes->addWidget(_chip_web);
    modes->addStretch(1);
    modes->addWidget(_hint);
    inner->addLayout(modes);

    auto* row = new QHBoxLayout;
    row->setSpacing(R::px(8));
    // The field starts without a placeholder, and the hint above without text, because _set_mode()
    // fills in both and changes them with the mode.
    _edit = make_line_edit();
    connect(_edit, &QLineEdit::returnPressed, this, &SettingsDialog::_save);
    row->addWidget(_edit, 1);
    _b_browse = make_btn(QStringLiteral("浏览…"));
    _b_browse->setFixedWidth(R::px(90));
    set_plain_tooltip(_b_browse, platform::path_examples().lan_browse_tip);
    connect(_b_browse, &QPushButton::clicked, this, &SettingsDialog::_browse);
    row->addWidget(_b_browse);
    inner->addLayout(row);

    _err = make_error_label();
    inner->addWidget(_err);

    _btn_clear = make_clear_link(QStringLiteral("清除已保存的地址"));
    // Whether this link is visible is decided in set_saved(), which shows it only when there is a
    // saved address to clear.
    connect(_btn_clear, &QPushButton::clicked, this, &SettingsDialog::_clear_saved);
    inner->addLayout(row_with_link(_btn_clear));
}

void SettingsDialog::_build_iptv_section(QVBoxLayout* body) {
    QVBoxLayout* inner = make_section(
        body, QStringLiteral("IPTV 直播源"),
        QStringLiteral("支持 M3U/M3U8 播放列表和“名称,地址”每行一个频道的 TXT "
                       "列表；可填网络地址或本地文件。设置好后点工具栏的 IPTV 图标即可打开。"));

    auto* row = new QHBoxLayout;
    row->setSpacing(R::px(8));
    _edit_iptv = make_line_edit(IPTV_PLACEHOLDER);
    // Enter in this field saves the whole dialog, so the network address above is checked as well,
    // and checked first.
    connect(_edit_iptv, &QLineEdit::returnPressed, this, &SettingsDialog::_save);
    row->addWidget(_edit_iptv, 1);
    _b_browse_iptv = make_btn(QStringLiteral("浏览…"));
    _b_browse_iptv->setFixedWidth(R::px(90));
    set_plain_tooltip(_b_browse_iptv, QStringLiteral("选择本地的 m3u/m3u8/txt 播放列表文件"));
    connect(_b_browse_iptv, &QPushButton::clicked, this, &SettingsDialog::_browse_iptv);
    row->addWidget(_b_browse_iptv);
    inner->addLayout(row);

    _iptv_err = make_error_label();
    inner->addWidget(_iptv_err);

    auto* about = new_plain_label(QStringLiteral(
        "加载直播源时自动检测频道：连不上、下不动或下载速率过低的会被剔除，同一个频道的多个源会合"
        "并成一个频道（内部留多条源备用），检测期间列表显示进度。\n软件每次启动会在后台自动下载并"
        "检测一次直播源：本次运行内从其它功能切回 IPTV 直接复用检测结果，不再重新检测；要立即重"
        "检，在工具栏 IPTV 图标上点右键。"));
    about->setWordWrap(true);
    about->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(TEXT_DIM.name()).arg(R::fs(12)));
    inner->addWidget(about);

    auto* det = new QHBoxLayout;
    det->setSpacing(R::px(12));
    // The cast is unchecked and relies on make_spin() returning a QSpinBox when `decimals` is left
    // at 0. Giving this call a number of decimals would make the pointer refer to the wrong type.
    _spin_workers = static_cast<QSpinBox*>(
        make_spin(_probe.workers, WORKERS_RANGE.low, WORKERS_RANGE.high, 4, QString()));
    det->addLayout(make_field(QStringLiteral("并发检测数"), _spin_workers,
                              QStringLiteral("同时探测的频道数量：调大更快，过高可能被源站限速")));
    // One decimal makes this a QDoubleSpinBox, as the cast expects, and lets the step of 0.5 be
    // shown exactly.
    _spin_timeout = static_cast<QDoubleSpinBox*>(make_spin(
        _probe.timeout, TIMEOUT_RANGE.low, TIMEOUT_RANGE.high, 0.5, QStringLiteral(" 秒"), 1));
    det->addLayout(
        make_field(QStringLiteral("单次请求超时"), _spin_timeout,
                   QStringLiteral("连上并取到数据的最长等待时间，超过即判为失效并剔除")));
    // The rate is edited as a whole number, so a fractional value passed in is rounded here and
    // probe_options() returns the rounded one.
    _spin_slow = static_cast<QSpinBox*>(make_spin(
        _probe.slow_kbps, SLOW_KBPS_RANGE.low, SLOW_KBPS_RANGE.high, 10, QStringLiteral(" KB/s")));
    // The tooltip's figures follow from eight bits to the byte: 400 KB/s is 3200 kbit/s, or about
    // 3.2 Mbps.
    det->addLayout(make_field(
        QStringLiteral("最低可用速率"), _spin_slow,
        QStringLiteral("连续下载低于该速率的频道判为速度慢并剔除；400 KB/s 约 3.2 Mbps，够 1080p "
                       "直播不卡。调低会多留一些源，但播起来容易卡")));
    det->addStretch(1);
    inner->addLayout(det);

    _chk_merge = make_check(
        QStringLiteral("同一频道合并成一个频道"), _probe.merge_duplicates,
        QStringLiteral("直播源里同一个频道往往挂了很多个源：开启后按频道名合并成一条，内部按检测结"
                       "果保留最多 4 "
                       "条源，播放出错或卡住时自动往后切换，列表清爽又不会因为选错源导致没法看；"
                       "关掉则保留全部可用源。"));
    inner->addWidget(_chk_merge);

    _btn_clear_iptv = make_clear_link(QStringLiteral("清除已保存的直播源"));
    connect(_btn_clear_iptv, &QPushButton::clicked, this, &SettingsDialog::_clear_saved_iptv);
    inner->addLayout(row_with_link(_btn_clear_iptv));
}

// Returns the button row without a parent; the constructor's addLayout() call takes ownership of
// it.
QHBoxLayout* SettingsDialog::_build_buttons() {
    auto* btns = new QHBoxLayout;
    btns->setSpacing(R::px(12));
    btns->addStretch(1);
    _b_cancel = make_btn(QStringLiteral("取消"));
    connect(_b_cancel, &QPushButton::clicked, this, &QDialog::reject);
    btns->addWidget(_b_cancel);
    _b_save = make_btn(QStringLiteral("保存"), true);
    // As the dialog's default button, this is what Enter presses when no other button has taken
    // over that role.
    _b_save->setDefault(true);
    connect(_b_save, &QPushButton::clicked, this, &SettingsDialog::_save);
    btns->addWidget(_b_save);
    return btns;
}

// Brings everything that depends on the mode into line with it, and leaves the typed text alone.
// An unknown mode becomes the local-network one, so _mode holds one of the two known values
// afterwards.
void SettingsDialog::_set_mode(const QString& mode) {
    _mode = mode == MODE_WEB ? MODE_WEB : MODE_LAN;
    const bool web = _mode == MODE_WEB;
    _chip_lan->set_selected(!web);
    _chip_web->set_selected(web);
    _edit->setPlaceholderText(placeholder_of(_mode));
    // The browse button picks a folder through a file dialog, which has no use for a web address,
    // so it is shown in local-network mode only.
    _b_browse->setVisible(!web);
    _hint->setText(web ? WEB_HINT : LAN_HINT);
    // A message still showing would describe the address form of the mode just left.
    _err->hide();
}

// Fills both fields from saved values and sets the mode by the form of the address. The probe
// boxes and the merge check box are not touched and keep what the user or the constructor put
// there.
void SettingsDialog::set_saved(const QString& current, const QString& iptv) {
    // The mode goes first and the text second, which is possible because _set_mode() does not
    // change the field's content.
    _set_mode(is_http_url(current) ? MODE_WEB : MODE_LAN);
    _edit->setText(current);
    _edit->setCursorPosition(static_cast<int>(current.size()));
    _btn_clear->setVisible(!current.isEmpty());
    _edit_iptv->setText(iptv);
    _edit_iptv->setCursorPosition(static_cast<int>(iptv.size()));
    _btn_clear_iptv->setVisible(!iptv.isEmpty());
    _edit->setFocus();
}

// Gives the typed address in the normal form of the current mode, so the same text can give
// different results in the two modes. No validity check is made here; _check() does that before
// the dialog is accepted.
QString SettingsDialog::address() const {
    const QString text = _edit->text();
    return _mode == MODE_WEB ? normalize_http_url(text) : normalize_net_path(text);
}

QString SettingsDialog::iptv_source() const {
    return normalize_source(_edit_iptv->text());
}

// The values are listed by position, so their order has to match the fields of ProbeOptions:
// workers, timeout, slowest rate, merging. The cast is spelled out because braces do not accept an
// int variable where a double is expected.
ProbeOptions SettingsDialog::probe_options() const {
    return ProbeOptions{
        _spin_workers->value(),
        _spin_timeout->value(),
        static_cast<double>(_spin_slow->value()),
        _chk_merge->isChecked(),
    };
}

void SettingsDialog::_browse() {
    QString start = text::strip(_edit->text());
    if (start.isEmpty())
        start = QDir::homePath();
    const QString chosen =
        _choosers.existing_directory(this, QStringLiteral("选择网络文件夹"), start);
    // An empty answer leaves the typed text and any message as they were.
    if (chosen.isEmpty())
        return;
    // The choice only fills the field. It is checked like typed text when the user saves.
    _edit->setText(chosen);
    _err->hide();
}

// Clears the saved address straight away, without waiting for the save button, and then brings the
// dialog into line: an empty field, no link and no message. The current mode stays as it is.
void SettingsDialog::_clear_saved() {
    clear_net_dir();
    _edit->clear();
    _btn_clear->hide();
    _err->hide();
    _edit->setFocus();
}

void SettingsDialog::_browse_iptv() {
    // A path whose folder exists opens the dialog in that folder with the file selected.
    const QString text = text::strip(_edit_iptv->text());
    // The index is -1 when the text has no slash, as in "live.m3u"; the test two lines below then
    // falls back to the home folder.
    const qsizetype slash = text.lastIndexOf(u'/');
    // For "/home/u/live.m3u" the last slash is at 7 and the folder is "/home/u". For "/live.m3u"
    // it is at 0, where cutting the text would leave nothing, so the root is named explicitly.
    const QString folder = slash == 0 ? QStringLiteral("/") : text.left(slash);
    const QString start = slash >= 0 && platform::is_folder(folder) ? text : QDir::homePath();
    const QString chosen =
        _choosers.open_file(this, QStringLiteral("选择 IPTV 播放列表"), start, IPTV_FILTER);
    if (chosen.isEmpty())
        return;
    // Replaces whatever was typed, including a network address, since the one field holds either
    // kind of source.
    _edit_iptv->setText(chosen);
    _iptv_err->hide();
}

void SettingsDialog::_clear_saved_iptv() {
    clear_iptv();
    // The probe cache is cleared along with the source, so that results found for the old list do
    // not outlast it.
    clear_probe_cache();
    _edit_iptv->clear();
    _btn_clear_iptv->hide();
    _iptv_err->hide();
    _edit_iptv->setFocus();
}

// Checks the address first and the IPTV source second, and stops at the first failure, so at most
// one message is visible. A field that is empty or holds only blanks passes, which lets the user
// save with either feature unset.
bool SettingsDialog::_check() {
    _err->hide();
    _iptv_err->hide();
    if (!text::strip(_edit->text()).isEmpty()) {
        const QString p = address();
        // An empty result from text that was not blank means that the normaliser could make
        // nothing of it, which counts as malformed and not as unset.
        if (p.isEmpty() || !is_valid_net_path(p)) {
            _err->setText(error_of(_mode));
            _err->show();
            return false;
        }
    }
    if (text::strip(_edit_iptv->text()).isEmpty())
        return true;
    const QString src = iptv_source();
    // The normalised source is what gets tested, the same value that iptv_source() gives after
    // saving.
    if (src.isEmpty() || !is_iptv_source(src)) {
        _iptv_err->setText(IPTV_ERROR);
        _iptv_err->show();
        return false;
    }
    return true;
}

// Nothing is stored here: a passed check closes the dialog as accepted, and a failed one keeps it
// open with the message showing and the input intact.
void SettingsDialog::_save() {
    if (_check())
        accept();
}

} // namespace qorvel
