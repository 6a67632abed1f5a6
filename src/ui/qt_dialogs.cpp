#include "ui/qt_dialogs.h"

#include "core/app/theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace qorvel {

namespace {

// The locale of the player's texts, whatever the system's.
const QLocale UI_LOCALE(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);

// Qt's file dialog sizes its size, type and date columns for sample texts in a Latin font, which
// cuts the actual texts ("93.…MiB", "MP…eo"). Each time a file dialog shows, and whenever it has
// listed a folder, those columns are widened to their contents and the name column takes what
// width is left; a dialog first shown smaller than MIN_WIDTH by MIN_HEIGHT (scaled) grows to
// that, so that the name keeps room beside them.
//
// A file dialog with a parent is also placed here, centred over its parent's window. Qt's own
// placement centres it on the position that the window system layer last reported for that
// window, and under a reparenting window manager a window that was just mapped can be reported
// at 0,0 for as long as it stays put (the position is read back while the manager's frame is
// still at the corner): the chooser then opened in the screen's top-left corner, away from the
// settings dialog. The widget's own geometry is where its window was placed.
class FileDialogFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                fit(dialog);
                if (!event->spontaneous())
                    place(dialog);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Centres a dialog that nobody placed over its parent's window, inside the available area of
    // that window's screen. Moving it marks it placed, so Qt's own placement leaves it there.
    // Window geometries without the manager's frame: the frame's size is read back from the
    // window system too, and can be that of a frame still being made (1x1).
    static void place(QFileDialog* dialog) {
        const QWidget* parent = dialog->parentWidget();
        if (!dialog->isWindow() || parent == nullptr || dialog->testAttribute(Qt::WA_Moved))
            return; // Qt centres a dialog without a parent on the screen
        const QWidget* over = parent->window();
        QRect rect(QPoint(), dialog->size());
        rect.moveCenter(over->geometry().center());
        if (const QScreen* screen = over->screen()) {
            const QRect area = screen->availableGeometry();
            rect.moveRight(std::min(rect.right(), area.right()));
            rect.moveBottom(std::min(rect.bottom(), area.bottom()));
            rect.moveLeft(std::max(rect.left(), area.left()));
            rect.moveTop(std::max(rect.top(), area.top()));
        }
        dialog->move(rect.topLeft());
    }

    static void fit(QFileDialog* dialog) {
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (tree == nullptr)
            return; // a platform dialog
        if (!dialog->property(FITTED).toBool()) {
            dialog->setProperty(FITTED, true);
            if (auto* model = dialog->findChild<QFileSystemModel*>())
                connect(model, &QFileSystemModel::directoryLoaded, tree,
                        [tree] { fit_columns(tree); });
            // Room for the name beside the widened columns.
            const QSize room(R::px(MIN_WIDTH), R::px(MIN_HEIGHT));
            if (dialog->width() < room.width() || dialog->height() < room.height())
                dialog->resize(dialog->size().expandedTo(room));
        }
        fit_columns(tree);
    }

    static void fit_columns(QTreeView* tree) {
        QHeaderView* header = tree->header();
        int others = 0;
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int wanted =
                std::max({header->sectionSize(column),
                          static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(column),
                          header->sectionSizeHint(column)});
            if (wanted != header->sectionSize(column))
                header->resizeSection(column, wanted);
            others += wanted;
        }
        const int name = std::max(header->sectionSizeHint(0), tree->viewport()->width() - others);
        if (name != header->sectionSize(0))
            header->resizeSection(0, name);
    }

    static constexpr const char* FITTED = "qorvel_fitted";
    static constexpr int MIN_WIDTH = 820;
    static constexpr int MIN_HEIGHT = 520;
};

} // namespace

bool install_qt_translations(QApplication& app) {
    // The file types named in Qt's file dialog follow the default locale.
    QLocale::setDefault(UI_LOCALE);
    // "qt" names Qt's catalogue of catalogues (base, multimedia and the rest).
    auto qt = std::make_unique<QTranslator>();
    if (!qt->load(UI_LOCALE, QStringLiteral("qt"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    qt->setParent(&app);
    QCoreApplication::installTranslator(qt.release());
    return true;
}

QPalette dark_palette() {
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::All, role, color);
    };
    both(QPalette::Window, SURFACE);
    both(QPalette::WindowText, TEXT_MAIN);
    both(QPalette::Base, BG);
    both(QPalette::AlternateBase, SURFACE_HI);
    both(QPalette::Text, TEXT_MAIN);
    both(QPalette::Button, SURFACE_HI);
    both(QPalette::ButtonText, TEXT_MAIN);
    both(QPalette::BrightText, Qt::white);
    both(QPalette::ToolTipBase, SURFACE_HI);
    both(QPalette::ToolTipText, TEXT_MAIN);
    both(QPalette::PlaceholderText, TEXT_DIM);
    both(QPalette::Highlight, PRIMARY);
    both(QPalette::HighlightedText, Qt::white);
    both(QPalette::Link, ACCENT);
    both(QPalette::LinkVisited, ACCENT);
    both(QPalette::Light, SURFACE_HI.lighter(140));
    both(QPalette::Midlight, SURFACE_HI.lighter(120));
    both(QPalette::Mid, SURFACE_HI);
    both(QPalette::Dark, BG);
    both(QPalette::Shadow, Qt::black);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, TEXT_DIM);
    p.setColor(QPalette::Disabled, QPalette::Highlight, SURFACE_HI);
    return p;
}

void install_dialog_look(QApplication& app) {
    QApplication::setPalette(dark_palette());
    app.installEventFilter(new FileDialogFitter(&app));
}

} // namespace qorvel
