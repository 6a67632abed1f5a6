/*
 * Counts each request for a resource and answers it with empty bytes.
 */
#include "support/no_load_document.h"

namespace qorvel::test {

QVariant NoLoadDocument::loadResource(int, const QUrl&) {
    ++asked;
    return QByteArray();
}

} // namespace qorvel::test
