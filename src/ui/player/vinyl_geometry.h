#pragma once
// Geometry of the vinyl record and its tonearm, free of any widget so that the numbers can be
// checked directly. Angles are radians unless named otherwise.

namespace qorvel::vinyl {

inline constexpr double SPIN_STEP_DEG = 1.8; // per 50 ms tick

struct Disc {
    double cx = 0;
    double cy = 0;
    double r = 0;
};
// The record centred in a w x h widget.
Disc disc_geometry(int w, int h);

// Playback progress 0..1 (0 while the duration is unknown).
double progress(long long pos_ms, long long dur_ms);

// The progress the tonearm shows on a record of radius r: `prog` taken down to the step that moves
// the stylus by a pixel, so that the arm is drawn again only when it visibly moves.
double arm_progress(double prog, double r);

// The sheen angle after one tick, in degrees within [0, 360).
double next_angle(double angle_deg);

struct Tonearm {
    double base_r = 0;
    double bx = 0, by = 0; // base (pivot)
    double gx = 0, gy = 0; // stylus point
    double ang0 = 0;       // direction base -> stylus
    double vx = 0, vy = 0; // headshell direction, elbow -> stylus
    double ax = 0, ay = 0; // elbow
    double kx = 0, ky = 0; // bend of the arm
    double a_ang = 0;      // headshell angle
};
// The tonearm of a record of radius r centred at (cx, cy) in a w x h widget, at progress prog.
Tonearm tonearm_geometry(int w, int h, double cx, double cy, double r, double prog);

} // namespace qorvel::vinyl
