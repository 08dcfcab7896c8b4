// Whether a site answers over HTTPS with a certificate that verifies, as a
// client of the system's trust store would see it (curl, PHP, Python).
#pragma once

#include <string>

namespace ormeau::tls {

struct ProbeTarget {
    std::string address;  // the entry's numeric IPv4 or IPv6 address: no name is resolved
    std::string name;     // the site's name: sent as SNI, and the certificate must name it
    int port = 443;
    // The trusted certificates: a PEM file, or empty for the system's store
    // (/etc/ssl/certs, as OpenSSL's default paths say).
    std::string trustFile;
    int timeoutMilliseconds = 3000;
};

struct ProbeOutcome {
    bool connected = false;  // a TLS handshake took place, trusted or not
    bool trusted = false;    // and the certificate verified for the name
    std::string problem;     // French, when not trusted: what failed
    std::string reason;      // OpenSSL's reason when the certificate did not verify
};

ProbeOutcome ProbeHttps(const ProbeTarget& target);

// What a site answered to "GET /" asked as a browser asks it: at the
// target's address and port, its name in the Host header (and, encrypted, as
// SNI; the certificate is not judged here: ProbeHttps does that).
struct PageAnswer {
    bool answered = false;  // a status line came back
    int status = 0;         // its code
    std::string body;       // what followed the headers, up to a bound
    std::string problem;    // French, when nothing answered
    int localPort = 0;      // this side's port: Apache's log names the request by it
};

PageAnswer FetchPage(const ProbeTarget& target, bool encrypted);

}  // namespace ormeau::tls
