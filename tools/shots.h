#pragma once
// A tiny registry of screenshot scenes. Each area adds a file tools/shots_<area>.cpp that
// registers its scenes with QORVEL_SHOT(name) { ... }; qorvel_screenshot runs them in the order
// of their names and each scene writes its PNG files through the context it is given.

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace qorvel::shots {

class Context {
public:
    explicit Context(QString out_dir);

    // Lets the event loop run for `ms` milliseconds (layouts, timers, playback).
    void settle(int ms) const;
    // Runs the event loop until `ready` holds or `timeout_ms` passes; returns whether it held.
    bool wait_for(const std::function<bool()>& ready, int timeout_ms) const;
    // Saves `widget` as <out_dir>/<file>.png, painted by itself.
    bool save_widget(QWidget* widget, const QString& file) const;
    // Saves the screen's pixels inside `global_rect` (top-level popups and tool windows
    // included) as <out_dir>/<file>.png.
    bool save_screen(const QRect& global_rect, const QString& file) const;
    // A scratch folder for media a scene generates (kept between runs).
    QString scratch_dir() const;
    const QString& out_dir() const { return _out_dir; }

private:
    QString _out_dir;
};

using SceneFn = void (*)(Context&);

struct Scene {
    QString name;
    SceneFn run;
};

// Runs ffmpeg quietly with `args` (overwriting outputs); true when it ran and succeeded.
bool ffmpeg(const QStringList& args);

// All registered scenes, sorted by name.
std::vector<Scene> scenes();

// Registers a scene at static initialisation; used through QORVEL_SHOT.
struct Registration {
    Registration(const char* name, SceneFn fn);
};

} // namespace qorvel::shots

#define QORVEL_SHOT(name)                                                                          \
    static void qorvel_shot_##name(qorvel::shots::Context&);                                       \
    static const qorvel::shots::Registration qorvel_shot_reg_##name(#name, &qorvel_shot_##name);   \
    static void qorvel_shot_##name(qorvel::shots::Context& ctx)
