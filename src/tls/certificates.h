// The local certificate authority of a user and the certificates it signs
// for the sites of the list, made and checked with OpenSSL. Standard C++ and
// OpenSSL only, so that the privileged helper shares the checks it makes on
// what it is handed.
//
// Everything passes as PEM text. A problem is a French sentence; an empty
// one means that all went well.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormeau::tls {

// A certificate and its private key, both PEM.
struct Material {
    std::string certificate;
    std::string key;
};

// A value, or the French sentence that says why there is none.
template <class T>
struct Result {
    std::optional<T> value;
    std::string problem;

    explicit operator bool() const noexcept { return value.has_value(); }
    static Result Fail(std::string why) { return Result{std::nullopt, std::move(why)}; }
};

inline constexpr int kAuthorityDays = 3650;  // ten years
inline constexpr int kSiteDays = 825;        // the longest that browsers accept
inline constexpr int kRenewDays = 30;  // a site certificate is renewed this long before its end

// The authority's common name: "ORMEAU user@machine". Its nickname in the
// browsers' stores is the same.
std::string AuthorityCommonName(std::string_view user, std::string_view machine);

// A new authority: an ECDSA P-256 key and a self-signed certificate (CA:TRUE,
// pathlen 0, keyCertSign and cRLSign), named after the user and the machine,
// valid ten years from `now`.
Result<Material> MakeAuthority(std::string_view user, std::string_view machine, std::time_t now);

// Whether `name` may stand in a certificate's subjectAltName: a host name of
// ASCII letters, digits, '-', '_' and '.', 1 to 253 bytes, no empty label.
bool IsCertifiableName(std::string_view name);

// A site's certificate for every one of `names` (subjectAltName, the first
// also as common name), with a new ECDSA P-256 key, signed by `authority`:
// CA:FALSE, keyUsage digitalSignature and keyEncipherment, extendedKeyUsage
// serverAuth, valid 825 days from an hour before `now` (clocks differ).
Result<Material> IssueSite(const Material& authority, const std::vector<std::string>& names,
                           std::time_t now);

// Why a site certificate must be made again, if it must.
enum class Renewal {
    None,            // it serves as it is
    Unreadable,      // the certificate or its key cannot be read, or they do not match
    OtherAuthority,  // not signed by this authority
    NamesChanged,    // its names are not exactly `names` (order and case aside)
    Expiring,        // less than 30 days left, or not valid yet
};
Renewal RenewalNeeded(const Material& site, const Material& authority,
                      const std::vector<std::string>& names, std::time_t now);

// The DNS names of a certificate's subjectAltName, in order; none when it
// cannot be read.
std::vector<std::string> NamesOf(std::string_view certificatePem);

// Whether the two are one authority: its certificate parses, is a CA, and
// the key is its key.
bool IsAuthority(const Material& authority);

// The root side's check of a site's certificate and key before they are
// served: each text is exactly one PEM block (a certificate; a private key,
// not encrypted) and nothing else, the key is the certificate's, the
// certificate is no authority (CA:TRUE or keyCertSign), names at least one
// certifiable host name and, when `names` is given, exactly those. Gives
// them again as the checker encoded them, never the bytes received.
Result<Material> CheckSiteForServing(std::string_view certificatePem, std::string_view keyPem,
                                     const std::vector<std::string>* names = nullptr);

// The root side's check of an authority's certificate before it goes into the
// system store: exactly one PEM certificate, a CA, self-signed (its
// signature verifies with its own key), whose common name starts with
// "ORMEAU ". Gives it again as the checker encoded it.
Result<std::string> CheckAuthorityForStore(std::string_view certificatePem);

// The common name of a certificate's subject; empty when there is none.
std::string CommonNameOf(std::string_view certificatePem);

// The certificate's DER bytes; empty when it cannot be read.
std::string DerOf(std::string_view certificatePem);

}  // namespace ormeau::tls
