// How the prober words failures that are no network verdict of their own.

#include "core/probe/probe_detail.h"
#include "core/text_rules.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace qorvel::probe_detail {

// Words unexpected failures and time-outs for a verdict's reason: the exception is rethrown to
// learn its type and message, and both go into the text.
QString error_kind(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter. If it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // "qorvel::probe_detail::InvalidUrl" becomes "InvalidUrl".
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

Verdict verdict_of_error(const std::exception_ptr& error) {
    QString kind = QStringLiteral("unknown");
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, so typeid sees the thrown type and not std::exception.
        kind = error_kind(e);
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {ProbeKind::DEAD, 0.0,
            QStringLiteral("检测异常：") + kind + QStringLiteral(": ") + message};
}

QString timeout_reason(double timeout) {
    return QStringLiteral("超时（超过 ") + QString::number(text::round_half_even(timeout)) +
           QStringLiteral(" 秒）");
}

} // namespace qorvel::probe_detail
