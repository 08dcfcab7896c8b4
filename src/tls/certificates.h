// The local certificate authority of a user and the certificates it signs
// for the sites of the list, made and checked with OpenSSL. Standard C++ and
// OpenSSL only, so that the privileged helper shares the checks it makes on
// what it is handed.
//
// Everything passes as PEM text. A problem is a French sentence; an empty
// one means that all went well.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <set>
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

// The user's local authority, in two certificates. The root is what the
// stores trust; its key signed the issuer and was then thrown away, so that
// no key that the user's programs can read is a trusted one. The issuer
// (an intermediate authority, its key kept in the user's directory) signs
// the sites. The root carries critical name constraints (the list's own
// names, LimitsFor, and no IP address), which every verifier applies to all
// that is below it. The issuer carries none of its own: it goes with every
// site's certificate in each TLS handshake, where a copy of the limits (50
// KiB for 1,000 public names) would soon pass what clients take (100 KiB).
struct Authority {
    std::string root;  // PEM
    Material issuer;   // PEM certificate and key
};

// The names an authority may vouch for, as its nameConstraints say them:
// permitted and excluded DNS subtrees (lowercase; an excluded ".NAME"
// stands for the names below NAME, NAME itself not), every IPv4 and IPv6
// address excluded.
struct NameLimits {
    std::set<std::string> permitted;
    std::set<std::string> excluded;
    bool operator==(const NameLimits&) const = default;
};

// The limits for the names of the list's sites. A name under a domain kept
// for local use (.test, .localhost, .example, .invalid, .internal,
// .home.arpa, .local) gives its domain there ("www.alpha.test" gives
// "alpha.test", and so every name under it); any other name gives itself,
// and the names below it are excluded unless another listed name is one of
// them ("www.alpha.fr" gives "www.alpha.fr" only: not "evil.alpha.fr", not
// "x.www.alpha.fr"). No name at all gives "invalid", a name that nothing
// resolves, so that an authority is never without a permitted name.
NameLimits LimitsFor(const std::vector<std::string>& names);

// The limits of a certificate: none when it has no nameConstraints, when
// they are not critical, when a permitted subtree is anything but a DNS name
// (or has a minimum or maximum), when no DNS name is permitted or when
// some IPv4 or IPv6 address is not excluded.
std::optional<NameLimits> LimitsOf(std::string_view certificatePem);

// Whether a certificate naming `name` falls within `limits`, as verifiers
// match DNS subtrees.
bool Permits(const NameLimits& limits, std::string_view name);

// The authority's common name: "ORMEAU user@machine TAG", TAG eight hex
// digits of its serial number, so that each authority has its own name
// (and its own nickname in the browsers' stores). An authority made before
// the names were limited is named "ORMEAU user@machine".
std::string AuthorityCommonName(std::string_view user, std::string_view machine,
                                std::string_view tag = {});
// Whether `commonName` is one of the names that this user's authorities
// take (either form above).
bool IsAuthorityNameOf(std::string_view commonName, std::string_view user,
                       std::string_view machine);

// A new authority limited to `limits`: an ECDSA P-256 root (CA:TRUE,
// pathlen 1, keyCertSign and cRLSign, the limits, valid ten years from
// `now`), whose key signs the issuer (CA:TRUE, pathlen 0, extendedKeyUsage
// serverAuth, valid as long) and is then destroyed.
Result<Authority> MakeAuthority(std::string_view user, std::string_view machine,
                                const NameLimits& limits, std::time_t now);

// Whether `name` may stand in a certificate's subjectAltName: a host name of
// ASCII letters, digits, '-', '_' and '.', 1 to 253 bytes, no empty label.
bool IsCertifiableName(std::string_view name);

// A site's certificate for every one of `names` (subjectAltName, the first
// also as common name), with a new ECDSA P-256 key, signed by `authority`:
// CA:FALSE, keyUsage digitalSignature and keyEncipherment, extendedKeyUsage
// serverAuth, valid 825 days from an hour before `now` (clocks differ).
Result<Material> IssueSite(const Authority& authority, const std::vector<std::string>& names,
                           std::time_t now);

// Why a site certificate must be made again, if it must.
enum class Renewal {
    None,            // it serves as it is
    Unreadable,      // the certificate or its key cannot be read, or they do not match
    OtherAuthority,  // not signed by this authority
    NamesChanged,    // its names are not exactly `names` (order and case aside)
    Expiring,        // less than 30 days left, or not valid yet
};
Renewal RenewalNeeded(const Material& site, const Authority& authority,
                      const std::vector<std::string>& names, std::time_t now);

// The DNS names of a certificate's subjectAltName, in order; none when it
// cannot be read.
std::vector<std::string> NamesOf(std::string_view certificatePem);

// Whether the three are one authority: the root a self-signed CA with
// limits, the issuer a CA that the root signed, and the key the issuer's.
bool IsAuthority(const Authority& authority);

// The root side's check of a site's certificate and key before they are
// served: each text is exactly one PEM block (a certificate; a private key,
// not encrypted) and nothing else, the key is the certificate's, the
// certificate is no authority (CA:TRUE or keyCertSign), names at least one
// certifiable host name and, when `names` is given, exactly those. Gives
// them again as the checker encoded them, never the bytes received.
Result<Material> CheckSiteForServing(std::string_view certificatePem, std::string_view keyPem,
                                     const std::vector<std::string>* names = nullptr);

// The root side's check of an authority before it goes into the system
// store: the root exactly one PEM certificate, a CA, self-signed (its
// signature verifies with its own key), whose common name starts with
// "ORMEAU ", carrying critical name constraints (LimitsOf) that permit no
// subtree that `names` (every name of the sites of the same run) does not
// give (LimitsFor); the issuer one PEM certificate, a CA that the root
// signed. Gives both again as the checker encoded them (root, issuer).
Result<std::pair<std::string, std::string>> CheckAuthorityForStore(
    std::string_view rootPem, std::string_view issuerPem, const std::vector<std::string>& names);

// The root side's check that a site's certificate (already through
// CheckSiteForServing) is one that the authority vouches for: signed by the
// issuer, every name within the root's limits, and the chain root, issuer,
// site verified by OpenSSL as a server's (name constraints included; the
// dates aside, which are the user's side's to renew).
std::string ChainProblem(std::string_view sitePem, std::string_view issuerPem,
                         std::string_view rootPem);

// The same for many sites of one authority: the root and the issuer read
// once.
class ChainCheck {
public:
    ChainCheck(std::string_view issuerPem, std::string_view rootPem);
    ~ChainCheck();
    ChainCheck(const ChainCheck&) = delete;
    ChainCheck& operator=(const ChainCheck&) = delete;
    std::string Problem(std::string_view sitePem) const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
};

// Whether OpenSSL, against the certificates of `trustFile` (the system's
// store, as curl, PHP and Python read it, when empty), takes `sitePem`,
// sent with `issuerPem`, as a server's certificate for `name` today.
bool SystemVerifies(std::string_view sitePem, std::string_view issuerPem,
                    const std::string& trustFile, const std::string& name);

// The common name of a certificate's subject; empty when there is none.
std::string CommonNameOf(std::string_view certificatePem);

// The certificate's DER bytes; empty when it cannot be read.
std::string DerOf(std::string_view certificatePem);

}  // namespace ormeau::tls
