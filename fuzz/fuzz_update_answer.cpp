// Feeds arbitrary answers to the update check's reading of the service's answer (strict UTF-8,
// JSON, the record, the version comparison) and arbitrary version pairs to the comparison; the
// configured base address is judged too.

#include "core/app/updater.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const detail::CheckOutcome outcome = detail::read_answer(raw, QStringLiteral("1.2.3"));
    if (outcome.ok == !outcome.failure.isEmpty())
        std::abort(); // a record or a reason, never both or neither

    // The first line against the rest as two versions.
    const QString text = QString::fromUtf8(raw);
    const qsizetype newline = text.indexOf(u'\n');
    const QString a = newline < 0 ? text : text.left(newline);
    const QString b = newline < 0 ? QString() : text.mid(newline + 1);
    const bool forward = is_newer(a, b);
    const bool backward = is_newer(b, a);
    if (forward && backward)
        std::abort();
    if (is_newer(a, a))
        std::abort();

    const QString base = usable_base_url(text);
    if (!base.isEmpty() && base != text)
        std::abort();
    return 0;
}
