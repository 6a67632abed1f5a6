// The bounded merge key of core/sources/merge_key.h.
//
// channel_key folds the title (NFKC, upper case), drops white space, takes off the trailing run
// of quality tags and then drops the name separators. Here the folded text is never kept:
// - NFKC works on chunks that end before a character no normalisation joins to what precedes it
//   (below U+0300, CJK ideographs, Hangul syllables, full-width ASCII), so the chunks fold to
//   what the whole would;
// - the run of tags, "(sep* tag)+" up to the end, is followed by a small automaton from every
//   start at once, keeping for each of its states only the leftmost start that reaches it; at
//   the end the leftmost start in the accepting state is where the run begins (taking it off
//   once is enough: a run before a run would be part of one longer run);
// - the key is hashed as it grows, and every followed start remembers the hash up to itself.

#include "core/sources/merge_key.h"

#include "core/sources/dedup.h"
#include "core/text_rules.h"

#include <QRandomGenerator>

#include <bit>

namespace qorvel {

namespace detail {

bool is_quality_sep(char32_t c) {
    switch (c) {
    case U'-':
    case U'_':
    case U'.':
    case U'/':
    case U'\u00B7':
    case U'(':
    case U')':
    case U'\uFF08':
    case U'\uFF09':
    case U'[':
    case U']':
    case U'\u3010':
    case U'\u3011':
        return true;
    default:
        return text::is_space(c);
    }
}

bool is_name_sep(char32_t c) {
    return c == U'-' || c == U'_' || c == U'.' || c == U'/' || c == U'\u00B7' || c == U'|' ||
           text::is_space(c);
}

bool same_ignoring_case(char32_t a, char32_t b) {
    return a == b || QChar::toLower(a) == QChar::toLower(b);
}

} // namespace detail

namespace {

using detail::QUALITY_TAGS;

constexpr qsizetype CHUNK_UNITS = 4096;
constexpr quint64 MOD = (quint64(1) << 61) - 1;

// States of the tag-run automaton: between tags (no tag finished since the last separator or the
// start), just after a tag (accepting), and k characters into tag t (1 <= k < its length).
constexpr int BETWEEN = 0;
constexpr int AFTER_TAG = 1;

struct TagStates {
    std::array<int, QUALITY_TAGS.size()> first{}; // state of tag t with one character matched
    std::array<int, 64> tag_of{};                 // the tag of each state inside a tag
    int count = 2;
};

constexpr TagStates tag_states() {
    TagStates s;
    for (size_t t = 0; t < QUALITY_TAGS.size(); ++t) {
        s.first[t] = s.count;
        for (size_t k = 1; k < QUALITY_TAGS[t].size(); ++k)
            s.tag_of[size_t(s.count++)] = int(t);
    }
    return s;
}

constexpr TagStates TAG_STATES = tag_states();

// Where normalisation may split: nothing before such a character joins with it or with what
// follows it (it is a starter that no composition takes as its second part, and its
// decomposition starts with such a starter).
bool safe_before(char32_t c) {
    return c < 0x300 || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF5E);
}

__extension__ using Wide = unsigned __int128; // GCC and Clang: the full product of two 64 bits

quint64 mul_mod(quint64 a, quint64 b) {
    const Wide x = static_cast<Wide>(a) * b;
    quint64 r = static_cast<quint64>(x & MOD) + static_cast<quint64>(x >> 61);
    r = (r & MOD) + (r >> 61);
    return r >= MOD ? r - MOD : r;
}

struct Bases {
    quint64 b1;
    quint64 b2;
};

const Bases& bases() {
    static const Bases drawn = [] {
        QRandomGenerator* random = QRandomGenerator::system();
        const quint64 low = quint64(1) << 20;
        return Bases{low + random->generate64() % (MOD - low),
                     low + random->generate64() % (MOD - low)};
    }();
    return drawn;
}

quint64 add_mod(quint64 a, quint64 b) {
    const quint64 r = a + b;
    return r >= MOD ? r - MOD : r;
}

void hash_unit(MergeKeyBuilder::Hash& h, char16_t u) {
    const Bases& b = bases();
    h.h1 = add_mod(mul_mod(h.h1, b.b1), quint64(u) + 1);
    h.h2 = add_mod(mul_mod(h.h2, b.b2), quint64(u) + 1);
    ++h.units;
}

// The tags in lower case: a character matches a tag's character when their lower cases meet.
using LowerTag = std::array<char32_t, 5>;
const std::array<LowerTag, QUALITY_TAGS.size()>& lower_tags() {
    static const auto lowered = [] {
        std::array<LowerTag, QUALITY_TAGS.size()> out{};
        for (size_t t = 0; t < QUALITY_TAGS.size(); ++t)
            for (size_t k = 0; k < QUALITY_TAGS[t].size(); ++k)
                out[t][k] = QChar::toLower(QUALITY_TAGS[t][k]);
        return out;
    }();
    return lowered;
}

// Calls f(code point, index of its first unit) for every code point of s.
template <typename F>
void for_code_points(QStringView s, F&& f) {
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(u, s[i + 1].unicode()), i);
            i += 2;
        } else {
            f(char32_t(u), i);
            ++i;
        }
    }
}

} // namespace

void MergeKeyBuilder::add(QStringView piece) {
    qsizetype from = 0; // the start of what is not yet in _carry
    for_code_points(piece, [&](char32_t c, qsizetype i) {
        if (safe_before(c) && (i == 0 || _carry.size() + (i - from) >= CHUNK_UNITS)) {
            _carry.append(piece.sliced(from, i - from));
            from = i;
            fold_carry();
        }
    });
    _carry.append(piece.sliced(from));
}

void MergeKeyBuilder::fold_carry() {
    if (_carry.isEmpty())
        return;
    const QString folded = _carry.normalized(QString::NormalizationForm_KC).toUpper();
    _carry.clear();
    for_code_points(folded, [&](char32_t c, qsizetype) {
        if (text::is_space(c))
            return;
        step(c);
        if (!detail::is_name_sep(c))
            append_key(c);
        ++_pos;
    });
}

void MergeKeyBuilder::step(char32_t c) {
    static_assert(TAG_STATES.count == STATES);
    const bool sep = detail::is_quality_sep(c);
    const char32_t lower = QChar::toLower(c);
    const auto& tags = lower_tags();
    bool starts_tag = false;
    for (const LowerTag& tag : tags)
        starts_tag = starts_tag || lower == tag[0];
    if (_alive == 0 && !sep && !starts_tag)
        return; // the common case: no run is followed and none starts here

    std::array<Thread, STATES> next; // only the entries named in next_alive are read
    quint64 next_alive = 0;
    auto offer = [&](int state, const Thread& t) {
        const quint64 bit = quint64(1) << state;
        if ((next_alive & bit) == 0 || t.start < next[state].start)
            next[state] = t;
        next_alive |= bit;
    };
    auto from_boundary = [&](const Thread& t) {
        if (sep)
            offer(BETWEEN, t);
        for (size_t tag = 0; starts_tag && tag < QUALITY_TAGS.size(); ++tag)
            if (lower == tags[tag][0])
                offer(TAG_STATES.first[tag], t);
    };
    for (quint64 rest = _alive; rest != 0; rest &= rest - 1) {
        const int state = std::countr_zero(rest);
        const Thread& t = _threads[state];
        if (state == BETWEEN || state == AFTER_TAG) {
            from_boundary(t);
            continue;
        }
        const auto tag = size_t(TAG_STATES.tag_of[size_t(state)]);
        const size_t matched = size_t(state - TAG_STATES.first[tag]) + 1;
        if (lower == tags[tag][matched])
            offer(matched + 1 == QUALITY_TAGS[tag].size() ? AFTER_TAG : state + 1, t);
    }
    from_boundary(Thread{_pos, _all});
    for (quint64 rest = next_alive; rest != 0; rest &= rest - 1)
        _threads[std::countr_zero(rest)] = next[std::countr_zero(rest)];
    _alive = next_alive;
}

void MergeKeyBuilder::append_key(char32_t c) {
    const auto take = [&](char16_t u) {
        hash_unit(_all, u);
        if (_head.size() < MERGE_KEY_UNITS)
            _head.append(QChar(u));
    };
    if (QChar::requiresSurrogates(c)) {
        take(QChar::highSurrogate(c));
        take(QChar::lowSurrogate(c));
    } else {
        take(char16_t(c));
    }
}

QString MergeKeyBuilder::finish() {
    fold_carry();
    const Hash key = (_alive & (quint64(1) << AFTER_TAG)) != 0 ? _threads[AFTER_TAG].before : _all;
    if (key.units <= MERGE_KEY_UNITS)
        return _head.left(key.units);
    return _head.left(MERGE_KEY_UNITS) + QChar(0xFFFF) + QString::number(key.h1, 16) + u':' +
           QString::number(key.h2, 16) + u':' + QString::number(key.units, 16);
}

QString merge_key(QStringView name) {
    MergeKeyBuilder builder;
    builder.add(channel_title(name));
    return builder.finish();
}

} // namespace qorvel
