#pragma once
// A bare TCP port on 127.0.0.1 for connect checks: one that accepts and holds every connection,
// one where nothing listens (connections are refused), or one whose backlog is full so that a
// connection attempt gets no answer at all (the client's connect time-out runs out).

#include <QString>

#include <memory>

namespace qorvel::test {

class TcpTestListener {
public:
    enum class Mode {
        Hold,   // accept every connection and keep it open, sending nothing, until destroyed
        Refuse, // the port is reserved but nothing listens: connecting is refused at once
        Stall,  // nothing is accepted and the backlog is full: connecting never completes
    };

    explicit TcpTestListener(Mode mode);
    ~TcpTestListener();
    TcpTestListener(const TcpTestListener&) = delete;
    TcpTestListener& operator=(const TcpTestListener&) = delete;

    quint16 port() const;
    // "<scheme>://127.0.0.1:<port>/"
    QString url(const QString& scheme = QStringLiteral("http")) const;
    // Connections accepted so far (Hold only).
    int accepted() const;
    // Bytes received so far on all accepted connections (Hold only).
    qint64 bytes_received() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qorvel::test
