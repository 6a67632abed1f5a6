/*
 * Turns widget size and playback time into the coordinates that the record is drawn from. The
 * functions keep no state: disc_geometry gives centre and radius, progress and arm_progress give
 * the stepped position, and tonearm_geometry builds the arm from these, working from base and
 * stylus back to elbow and bend.
 */
#include "ui/player/vinyl_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qorvel::vinyl {

Disc disc_geometry(int w, int h) {
    return {w / 2.0, h / 2.0, std::min(w, h) / 2.0 * 0.92};
}

double progress(long long pos_ms, long long dur_ms) {
    // Converted before dividing, as integer division would give 0 until the end.
    const double prog = dur_ms > 0 ? double(pos_ms) / double(dur_ms) : 0.0;
    return std::max(0.0, std::min(1.0, prog));
}

double arm_progress(double prog, double r) {
    // The stylus runs from 0.42 r to 0.88 r: 0.46 r over the whole progress.
    const double steps = std::max(1.0, std::ceil(0.46 * r));
    return std::floor(prog * steps) / steps;
}

double next_angle(double angle_deg) {
    return std::fmod(angle_deg + SPIN_STEP_DEG, 360.0);
}

Tonearm tonearm_geometry(int w, int h, double cx, double cy, double r, double prog) {
    Tonearm t;
    t.base_r = 0.085 * r;
    // Keeps the base four pixels inside a square widget's top right corner; in a tiny widget it
    // falls back to the centre.
    const double s = std::min(w, h) / 2.0 - t.base_r - 4.0;
    t.bx = cx + std::max(0.0, s);
    t.by = cy - std::max(0.0, s);

    const double g_ang = std::atan2(0.32, 0.45);
    const double g_rad = r * (0.42 + 0.46 * prog);
    t.gx = cx + std::cos(g_ang) * g_rad;
    t.gy = cy + std::sin(g_ang) * g_rad;

    t.ang0 = std::atan2(t.gy - t.by, t.gx - t.bx);
    const double off = 22.0 * std::numbers::pi / 180.0;
    const double cw_x = std::cos(t.ang0 - off), cw_y = std::sin(t.ang0 - off);
    const double ccw_x = std::cos(t.ang0 + off), ccw_y = std::sin(t.ang0 + off);
    const double d_cw = (cx - t.gx) * cw_x + (cy - t.gy) * cw_y;
    const double d_ccw = (cx - t.gx) * ccw_x + (cy - t.gy) * ccw_y;
    // The larger dot product marks the direction that points more toward the record's centre.
    if (d_cw > d_ccw) {
        t.vx = cw_x;
        t.vy = cw_y;
    } else {
        t.vx = ccw_x;
        t.vy = ccw_y;
    }

    t.ax = t.gx - t.vx * r * 0.17;
    t.ay = t.gy - t.vy * r * 0.17;
    const double mmx = (t.ax + t.bx) / 2.0;
    const double mmy = (t.ay + t.by) / 2.0;
    double nx = t.ay - t.by;
    double ny = t.bx - t.ax;
    double nl = std::hypot(nx, ny);
    // Base and elbow coincide; dividing by 1 leaves a zero normal instead of NaN.
    if (nl == 0.0) {
        nl = 1.0;
    }
    nx /= nl;
    ny /= nl;
    const double bend = 0.07 * r;
    const double kx1 = mmx + nx * bend, ky1 = mmy + ny * bend;
    const double kx2 = mmx - nx * bend, ky2 = mmy - ny * bend;
    const double d1 = (kx1 - cx) * (kx1 - cx) + (ky1 - cy) * (ky1 - cy);
    const double d2 = (kx2 - cx) * (kx2 - cx) + (ky2 - cy) * (ky2 - cy);
    // Takes the candidate farther from the centre, so the arm bows away from the record.
    if (d1 < d2) {
        t.kx = kx2;
        t.ky = ky2;
    } else {
        t.kx = kx1;
        t.ky = ky1;
    }
    t.a_ang = std::atan2(t.vy, t.vx);
    return t;
}

} // namespace qorvel::vinyl
