/*
 * Connects to a site's numeric address and either fetches its front page, plain or over TLS, or
 * judges the certificate it presents. Both entry points get their socket from Connect, already
 * blocking and with a time limit on each read and write, and keep it in an Fd that outlives the
 * TLS objects using it. Each TLS exchange builds its own context. What fails on the way comes back
 * as a sentence in `problem`.
 */
#include "tls/https_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "posix/fd.h"

namespace ormeau::tls {
namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct CtxFree {
    void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const noexcept { SSL_free(s); }
};

// A connected socket to the address and port, within the timeout; -1 with
// `why` set otherwise.
int Connect(const ProbeTarget& target, std::string& why) {
    addrinfo hints{};
    // Both numeric flags rule out a name lookup, which could block for longer than the timeout.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target.port);
    if (::getaddrinfo(target.address.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        why = "adresse illisible : " + target.address;
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, ::freeaddrinfo);
    // Closed on every path out but the last, which gives it to the caller.
    struct Held {
        int fd;
        ~Held() {
            if (fd >= 0) ::close(fd);
        }
        // Non-blocking at first, so that connect returns at once and the wait is left to poll,
        // which has a time limit.
        int get() const { return fd; }
    } fd{::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            why = std::string("connexion impossible (") + std::strerror(errno) + ")";
            return -1;
        }
        pollfd p{fd.get(), POLLOUT, 0};
        int ready = 0;
        do ready = ::poll(&p, 1, target.timeoutMilliseconds);
        while (ready < 0 && errno == EINTR);
        int err = 0;
        socklen_t size = sizeof err;
        if (ready == 0) {
            why = "pas de réponse";
            return -1;
        }
        // A refused connection wakes poll just as a successful one does; SO_ERROR tells them
        // apart. The message takes that error when there is one, otherwise the errno of the call
        // that failed.
        if (ready < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &size) != 0 || err) {
            why = std::string("connexion impossible (") + std::strerror(err ? err : errno) + ")";
            return -1;
        }
    }
    // Blocking from here, each read and write bounded by the timeout.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // Whole seconds, then the rest in microseconds: 2500 ms becomes 2 s and 500000 µs. The limit
    // holds for each call, not for the whole exchange.
    timeval tv{target.timeoutMilliseconds / 1000, (target.timeoutMilliseconds % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Taking the descriptor out of `fd` keeps the destructor from closing what the caller now
    // owns.
    const int connected = fd.fd;
    fd.fd = -1;
    return connected;
}

// Reads to the end or the bound; false when the exchange broke off.
template <typename Read>
bool ReadToEnd(std::string& into, std::size_t bound, Read read) {
    char buffer[16384];
    // The bound is tested before each read, so the result can pass it by up to 16383 bytes.
    while (into.size() < bound) {
        const int got = read(buffer, static_cast<int>(sizeof buffer));
        if (got == 0) return true;
        // A time-out or a cut after some bytes keeps them: a server that never closes properly may
        // still have sent its whole page.
        if (got < 0) return !into.empty();
        into.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The status code and the body of an HTTP/1.x answer; false when `raw`
// holds no status line.
bool ParseAnswer(const std::string& raw, PageAnswer& out) {
    if (raw.compare(0, 5, "HTTP/") != 0) return false;
    const std::size_t space = raw.find(' ');
    // Three characters must follow the blank: in "HTTP/1.1 200 OK" it is at 8, the code fills 9 to
    // 11, so 12 bytes are needed.
    if (space == std::string::npos || space + 4 > raw.size()) return false;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (raw[i] < '0' || raw[i] > '9') return false;
        status = status * 10 + (raw[i] - '0');
    }
    out.status = status;
    const std::size_t headersEnd = raw.find("\r\n\r\n");
    // Without the empty line that ends the headers, the status still counts and the body stays
    // empty.
    if (headersEnd != std::string::npos) out.body = raw.substr(headersEnd + 4);
    return true;
}

// 4 MiB, so that an endless answer cannot fill the memory.
constexpr std::size_t kAnswerBound = 4 << 20;

}  // namespace

PageAnswer FetchPage(const ProbeTarget& target, bool encrypted) {
    PageAnswer out;
    std::string why;
    Fd socket(Connect(target, why));
    if (socket.get() < 0) {
        out.problem = why;
        return out;
    }
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    // Asked as soon as the connection stands, so the port is known even when the exchange then
    // fails.
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &localSize) == 0) {
        if (local.ss_family == AF_INET)
            out.localPort = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            out.localPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    }
    // HTTP/1.0: the answer ends with the connection, never chunked.
    std::string request = "GET / HTTP/1.0\r\nHost: ";
    request += target.name;
    // The Host header names the port only when it is not the scheme's usual one: 8443 is written,
    // 443 is not when encrypted.
    if (target.port != (encrypted ? 443 : 80)) {
        request += ':';
        request += std::to_string(target.port);
    }
    request += "\r\nUser-Agent: ORMEAU\r\nAccept: text/html,*/*\r\nConnection: close\r\n\r\n";
    std::string raw;
    if (!encrypted) {
        if (WriteFull(socket.get(), request.data(), request.size()) != 0) {
            out.problem = "pas de réponse (la connexion a été coupée)";
            return out;
        }
        ReadToEnd(raw, kAnswerBound, [&](char* buffer, int size) {
            ssize_t got;
            do got = ::read(socket.get(), buffer, static_cast<std::size_t>(size));
            while (got < 0 && errno == EINTR);
            return static_cast<int>(got);
        });
    } else {
        std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
        std::unique_ptr<SSL, SslFree> ssl(ctx ? SSL_new(ctx.get()) : nullptr);
        // A context that could not be made leaves `ssl` null too, so one test covers both.
        // SSL_set_fd does not hand over the socket: closing it remains the Fd's work.
        if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1 ||
            SSL_set_tlsext_host_name(ssl.get(), target.name.c_str()) != 1) {
            out.problem = "mémoire insuffisante";
            return out;
        }
        // No verification is asked of this context, and a client's default is to go on whatever
        // the certificate, so a page behind an unknown one is still fetched.
        if (SSL_connect(ssl.get()) != 1 ||
            SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) {
            ERR_clear_error();
            out.problem =
                "pas de réponse chiffrée (HTTPS) sur le port " + std::to_string(target.port);
            return out;
        }
        ReadToEnd(raw, kAnswerBound,
                  [&](char* buffer, int size) { return SSL_read(ssl.get(), buffer, size); });
        SSL_shutdown(ssl.get());
        ERR_clear_error();
    }
    if (!ParseAnswer(raw, out)) {
        out.problem = raw.empty() ? "pas de réponse (la connexion a été fermée sans réponse)"
                                  : "une réponse qui n'est pas du HTTP";
        return out;
    }
    out.answered = true;
    return out;
}

ProbeOutcome ProbeHttps(const ProbeTarget& target) {
    ProbeOutcome out;
    std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        out.problem = "mémoire insuffisante";
        return out;
    }
    // The trust store is loaded before connecting, so an unreadable one is reported without
    // touching the network.
    const int loaded = target.trustFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get())
                                                : SSL_CTX_load_verify_locations(
                                                      ctx.get(), target.trustFile.c_str(), nullptr);
    if (loaded != 1) {
        out.problem = "magasin de certificats illisible";
        return out;
    }
    // The chain is still checked, but a bad one no longer aborts the handshake; that is how
    // `connected` can be true while `trusted` is false.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);  // the result is read below
    std::string why;
    Fd socket(Connect(target, why));
    if (socket.get() < 0) {
        out.problem = why;
        return out;
    }
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    // Both names must be set before the handshake: the first lets the server choose its
    // certificate, the second makes a certificate for another name fail the verification.
    if (!ssl || SSL_set_fd(ssl.get(), socket.get()) != 1 ||
        SSL_set_tlsext_host_name(ssl.get(), target.name.c_str()) != 1 ||
        SSL_set1_host(ssl.get(), target.name.c_str()) != 1) {
        out.problem = "mémoire insuffisante";
        return out;
    }
    if (SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        out.problem = "pas de réponse chiffrée (HTTPS) sur le port " + std::to_string(target.port);
        return out;
    }
    out.connected = true;
    const long verdict = SSL_get_verify_result(ssl.get());
    // Tested before the verdict, because OpenSSL also reports X509_V_OK when the peer presented no
    // certificate.
    if (SSL_get0_peer_certificate(ssl.get()) == nullptr) {
        out.problem = "aucun certificat présenté";
    } else if (verdict != X509_V_OK) {
        out.reason = X509_verify_cert_error_string(verdict);
        out.problem = "certificat non reconnu (" + out.reason + ")";
    } else {
        out.trusted = true;
    }
    // Sends the closing alert without waiting for the peer's. Errors left in the thread's queue
    // could mislead a later OpenSSL call, so it is emptied.
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    return out;
}

}  // namespace ormeau::tls
