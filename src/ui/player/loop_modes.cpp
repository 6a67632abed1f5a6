/*
 * Stateless lookups and arithmetic on loop mode numbers; the caller keeps the current mode and
 * passes it in.
 */
#include "ui/player/loop_modes.h"

#include "core/app/theme.h"
#include "core/text_rules.h"

#include <array>

namespace qorvel {

QColor loop_color(int mode) {
    switch (mode) {
    case LOOP_OFF:
        return TEXT_DIM;
    case LOOP_ONE:
        return SUCCESS;
    case LOOP_LIST:
        return GOLD;
    default:
        return TEXT_DIM;
    }
}

QString loop_tip(int mode) {
    switch (mode) {
    case LOOP_OFF:
        return QStringLiteral("循环：关");
    case LOOP_ONE:
        return QStringLiteral("单曲循环（绿）");
    case LOOP_LIST:
        return QStringLiteral("列表循环（黄）");
    default:
        return {};
    }
}

int next_loop_mode(int mode) {
    constexpr std::array<int, 3> cycle{LOOP_LIST, LOOP_ONE, LOOP_OFF};
    // The modulo closes the ring: LOOP_OFF at index 2 leads to (2 + 1) % 3 = 0, LOOP_LIST.
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        if (cycle[i] == mode) {
            return cycle[(i + 1) % cycle.size()];
        }
    }
    // A number outside the cycle starts it again at LOOP_LIST.
    return cycle[0];
}

int wrap_loop_mode(int value) {
    return int(text::floor_mod(value, 3));
}

} // namespace qorvel
