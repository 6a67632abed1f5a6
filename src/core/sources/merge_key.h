#pragma once
// The merge key of core/sources/dedup for a title of any length, worked out in one pass over the
// title's pieces with a fixed amount of memory: the text is normalised in chunks that split only
// where normalisation cannot reach across, the trailing quality tags are found by following every
// place a run of them could start at once, and a long key is kept as its start and a hash.

#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace qorvel {

// A key of at most this many UTF-16 units is kept as it is. A longer key is kept as its first
// MERGE_KEY_UNITS units, U+FFFF and two 61-bit polynomial hashes of the whole key (bases drawn
// once per process) with its length: two kept keys are equal exactly when the keys are, unless
// the hashes of two different long keys meet (about 1 in 10^15 for a list at the read cap).
inline constexpr qsizetype MERGE_KEY_UNITS = 256;

// Builds the kept form of channel_key for a title given in pieces (the pieces are joined).
// The title is what channel_title gives: nothing here looks for NAME_SEP. Copies share nothing
// that a later add() would change, so a builder fed a common start can be copied per title.
class MergeKeyBuilder {
public:
    void add(QStringView piece);
    // The kept key of everything added; the builder is spent afterwards.
    QString finish();

    struct Hash {
        quint64 h1 = 0;
        quint64 h2 = 0;
        qint64 units = 0;
    };

private:
    struct Thread {
        qint64 start = 0; // where in the folded text the run of quality tags began
        Hash before;      // the key up to that start
    };
    static constexpr int STATES = 34; // between tags, after a tag, and inside each tag

    void fold_carry();
    void step(char32_t c);
    void append_key(char32_t c);

    QString _carry; // added text not yet normalised
    QString _head;  // the first MERGE_KEY_UNITS units of the key so far
    Hash _all;      // the key so far, no tag run taken off
    qint64 _pos = 0;
    quint64 _alive = 0; // bit s: _threads[s] is followed
    std::array<Thread, STATES> _threads{};
};

// The kept form of channel_key(name): title by channel_title, then MergeKeyBuilder.
QString merge_key(QStringView name);

namespace detail {
// Quality tags that may end a channel name (matched without regard to case), the separators
// that may stand before them, and the separators the key drops anywhere.
inline constexpr std::array<std::u32string_view, 17> QUALITY_TAGS{
    U"高清", U"超清", U"蓝光", U"原画",  U"流畅",  U"标清", U"4K",   U"8K",   U"FHD",
    U"UHD",  U"HD",   U"SD",   U"1080P", U"1080I", U"720P", U"576P", U"2160P"};
bool is_quality_sep(char32_t c);
bool is_name_sep(char32_t c);
bool same_ignoring_case(char32_t a, char32_t b);
} // namespace detail

} // namespace qorvel
