#pragma once
// A text document that counts the resources it is asked for and loads none: rich text read into
// it shows whether rendering would have opened a file.

#include <QTextDocument>

namespace qorvel::test {

class NoLoadDocument : public QTextDocument {
public:
    int asked = 0;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace qorvel::test
