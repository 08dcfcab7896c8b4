/*
 * Makes, reads and checks the program's certificates with OpenSSL, taking and giving PEM text.
 * MakeAuthority builds a root limited to certain names and an issuer under it, whose key is kept;
 * IssueSite signs a site's certificate with that key, and RenewalNeeded tells when to make
 * another. CheckSiteForServing, CheckAuthorityForStore and ChainCheck examine material that comes
 * from elsewhere. They share the strict readers ReadCert and ReadKey, which want one PEM block
 * with nothing around it, and NameLimits, written by AddLimits and read back by LimitsOfCert.
 */
#include "tls/certificates.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>

#include "core/certifiable_name.h"

namespace ormeau::tls {
namespace {

// The freeing function is part of the type, so an Owned needs no deleter passed when it is made,
// and each early return below frees what was built so far.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const noexcept { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Cert = Owned<X509, X509_free>;
using Bio = Owned<BIO, BIO_free_all>;
using Name = Owned<X509_NAME, X509_NAME_free>;
using Ext = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using BigNum = Owned<BIGNUM, BN_free>;
using Names = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using Constraints = Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using NameConstraints = Owned<NAME_CONSTRAINTS, NAME_CONSTRAINTS_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
void FreeCertStack(STACK_OF(X509) * stack) {
    sk_X509_free(stack);  // the stack only: its certificates are owned apart
}
using CertStack = Owned<STACK_OF(X509), FreeCertStack>;

// Upper bound of any PEM text read here: a certificate or key is a few KiB,
// an authority's that names 4096 sites of the longest names about 2 MiB.
constexpr std::size_t kMaxPem = std::size_t{4} << 20;

// Null on failure, like the other makers here; the caller tests it.
Key NewKey() {
    return Key(EVP_EC_gen("P-256"));
}

// The memory belongs to the BIO, so it is copied out before the BIO goes. Empty on failure, which
// callers must tell from a certificate.
std::string PemOfCert(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// No cipher and no password are given, so the key comes out in clear, as an unencrypted block that
// ReadKey takes back. Whoever stores the text has to guard it.
std::string PemOfKey(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The one PEM block that `text` is, blanks around it aside: its label and
// its DER bytes. Nothing when the text holds anything else, no block, two
// blocks, headers (an encrypted key) or bytes the base64 does not account for.
struct Block {
    std::string label;
    std::string der;
};
std::optional<Block> OnlyBlock(std::string_view text) {
    // Tested first; it also keeps the size well within the int that BIO_new_mem_buf takes.
    if (text.size() > kMaxPem) return std::nullopt;
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    constexpr std::string_view kBegin = "-----BEGIN ";
    if (!text.starts_with(kBegin) || !text.ends_with("-----")) return std::nullopt;
    // Searched from 1, past the block's own beginning. PEM_read_bio stops after one block, so a
    // second has to be noticed here.
    if (text.find(kBegin, 1) != std::string_view::npos) return std::nullopt;
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return std::nullopt;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) return std::nullopt;
    std::optional<Block> block;
    // A block with headers, as an encrypted key of the older form has, gives a non-empty header;
    // BIO_pending tells of text after the block's end.
    if (header != nullptr && header[0] == '\0' && BIO_pending(bio.get()) == 0)
        block = Block{name,
                      std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length))};
    // OpenSSL allocated all three and Block has its own copies, so they are freed whether the
    // block was accepted or not.
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return block;
}

// A certificate from the DER bytes, only when they are all of it.
Cert CertOfDer(const std::string& der) {
    // d2i_X509 moves p past what it read. If a certificate of 700 bytes is followed by one more, p
    // stops at 700 of 701 and the whole is refused.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return {};
    return cert;
}

// Null for another label, a second block, or bytes after the certificate; callers need only test
// the result.
Cert ReadCert(std::string_view pem) {
    const auto block = OnlyBlock(pem);
    if (!block || block->label != "CERTIFICATE") return {};
    return CertOfDer(block->der);
}

// The label chooses the decoder, and a label not listed leaves the key null, which refuses an
// encrypted key as well. As for a certificate, bytes left over after the key refuse it.
Key ReadKey(std::string_view pem) {
    const auto block = OnlyBlock(pem);
    if (!block) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(block->der.data());
    const long size = static_cast<long>(block->der.size());
    Key key;
    if (block->label == "PRIVATE KEY") {
        key.reset(d2i_AutoPrivateKey(nullptr, &p, size));
    } else if (block->label == "EC PRIVATE KEY") {
        key.reset(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, size));
    } else if (block->label == "RSA PRIVATE KEY") {
        key.reset(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, size));
    }
    if (key && p != reinterpret_cast<const unsigned char*>(block->der.data()) + block->der.size())
        return {};
    return key;
}

// Also gives, when asked, a short tag taken from the serial number, with which MakeAuthority tells
// one authority's name from another's.
bool SetRandomSerial(X509* cert, std::string* tag = nullptr) {
    BigNum bn(BN_new());
    // 127 random bits: positive, at most 16 bytes, as the baseline rules want.
    if (!bn || BN_rand(bn.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return false;
    if (tag != nullptr) {
        unsigned char bytes[16] = {};
        // Padded to 16 bytes, so that the last four are at 12 to 15 even when the number is short.
        // Ending in 0a 1b 2c 3d, it gives the tag "0a1b2c3d"; the array's ninth character is the
        // closing zero.
        if (BN_bn2binpad(bn.get(), bytes, sizeof bytes) != 16) return false;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[12], bytes[13], bytes[14],
                      bytes[15]);
        *tag = hex;
    }
    return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Each call appends one field at the end, so the order of calls is the order within the name.
// OpenSSL refuses a value over the field's limit, 64 characters for CN and OU, and the certificate
// is then not made.
bool AddText(X509_NAME* name, const char* field, std::string_view value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
}

// An extension from OpenSSL's configuration syntax, with `issuer` and
// `subject` for the key identifiers. Only fixed texts pass this way.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The subjectAltName built name by name, never through a text that a name
// could change the meaning of.
bool AddNames(X509* cert, const std::vector<std::string>& names) {
    Names list(GENERAL_NAMES_new());
    if (!list) return false;
    for (const std::string& dns : names) {
        // Ownership moves in steps: until set0_value both objects are freed apart; after it `one`
        // owns `text`; after the push the list owns `one`.
        GENERAL_NAME* one = GENERAL_NAME_new();
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        if (!one || !text || ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
            GENERAL_NAME_free(one);
            ASN1_IA5STRING_free(text);
            return false;
        }
        GENERAL_NAME_set0_value(one, GEN_DNS, text);
        if (sk_GENERAL_NAME_push(list.get(), one) == 0) {
            GENERAL_NAME_free(one);
            return false;
        }
    }
    // The list is encoded into the certificate and stays ours to free. The extension is not
    // critical.
    return X509_add1_ext_i2d(cert, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// Both ends count from `from`. Callers pass an hour before now, so a machine whose clock is up to
// an hour slow already accepts the certificate, and the end falls an hour before now plus `days`.
bool SetValidity(X509* cert, std::time_t from, int days) {
    return ASN1_TIME_adj(X509_getm_notBefore(cert), from, 0, 0) != nullptr &&
           ASN1_TIME_adj(X509_getm_notAfter(cert), from, days, 0) != nullptr;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Through unsigned char, because tolower is undefined for a negative char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Gives the names as they are written, case kept. Empty when there is no such extension, as when
// it holds no DNS name; addresses and other kinds are passed over.
std::vector<std::string> DnsNames(X509* cert) {
    std::vector<std::string> found;
    Names list(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!list) return found;
    for (int i = 0; i < sk_GENERAL_NAME_num(list.get()); ++i) {
        const GENERAL_NAME* one = sk_GENERAL_NAME_value(list.get(), i);
        if (one->type != GEN_DNS) continue;
        const ASN1_STRING* s = one->d.dNSName;
        // Taken by length, not up to a zero byte: a name with a zero inside stays whole and cannot
        // pass for its beginning.
        found.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
    return found;
}

std::set<std::string> NameSet(const std::vector<std::string>& names) {
    std::set<std::string> set;
    for (const std::string& n : names) set.insert(Lower(n));
    return set;
}

// Whether the certificate may sign others: CA:TRUE, or keyCertSign in its
// key usage (a certificate that says either is refused as a site's).
bool MaySign(X509* cert) {
    Constraints bc(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr)));
    if (bc && bc->ca) return true;
    const uint32_t usage = X509_get_key_usage(cert);
    // UINT32_MAX is OpenSSL's answer when the extension is absent. It has all bits set, so without
    // the first test a certificate with no key usage would seem able to sign.
    return usage != UINT32_MAX && (usage & KU_KEY_CERT_SIGN) != 0;
}

// Stricter than MaySign: keyCertSign without CA:TRUE is not enough to be an authority.
bool IsCa(X509* cert) {
    Constraints bc(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr)));
    return bc && bc->ca;
}

// The first CN of the subject, in UTF-8 whatever its string type; empty when there is none or it
// cannot be converted.
std::string CommonName(X509* cert) {
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0) return {};
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, s);
    if (size < 0) return {};
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
    // Allocated by the conversion; freed once the text is copied.
    OPENSSL_free(utf8);
    return name;
}

// Whether `dns` falls within the DNS subtree `base`, as OpenSSL, NSS and
// Chromium match them: the name itself or a name below it; a base that
// begins with '.' only the names below.
bool WithinSubtree(std::string_view dns, std::string_view base) {
    if (base.empty()) return true;
    if (dns.size() < base.size()) return false;
    const std::string_view tail = dns.substr(dns.size() - base.size());
    if (tail != base) return false;
    if (dns.size() == base.size()) return base.front() != '.';
    return base.front() == '.' || dns[dns.size() - base.size() - 1] == '.';
}

// The domains kept for local use: a name below one may have its whole
// domain there.
constexpr std::array<std::string_view, 7> kLocalDomains = {
    "test", "localhost", "example", "invalid", "internal", "home.arpa", "local"};

// "alpha.test" for "www.alpha.test" (a name below a domain for local use),
// else nothing.
std::optional<std::string> LocalDomainOf(const std::string& name) {
    for (const std::string_view local : kLocalDomains) {
        // The name must be longer than the dot and the local domain together, so "test" or
        // "home.arpa" alone gives nothing, and the dot test keeps "mytest" from counting as below
        // "test".
        if (name.size() <= local.size() + 1 || !name.ends_with(local) ||
            name[name.size() - local.size() - 1] != '.')
            continue;
        const std::size_t labelEnd = name.size() - local.size() - 1;
        const std::size_t dot = name.rfind('.', labelEnd - 1);
        return name.substr(dot == std::string::npos ? 0 : dot + 1);
    }
    return std::nullopt;
}

// Takes DNS text or, for an address, its raw bytes. The value belongs to the subtree once set, and
// the subtree to the list once pushed; before each step a failure frees them here.
bool AddSubtree(STACK_OF(GENERAL_SUBTREE) * list, int type, const void* data, int size) {
    GENERAL_SUBTREE* sub = GENERAL_SUBTREE_new();
    ASN1_STRING* value = type == GEN_DNS ? ASN1_IA5STRING_new() : ASN1_OCTET_STRING_new();
    if (sub == nullptr || value == nullptr || ASN1_STRING_set(value, data, size) != 1) {
        ASN1_STRING_free(value);
        GENERAL_SUBTREE_free(sub);
        return false;
    }
    GENERAL_NAME_set0_value(sub->base, type, value);
    if (sk_GENERAL_SUBTREE_push(list, sub) == 0) {
        GENERAL_SUBTREE_free(sub);
        return false;
    }
    return true;
}

// The critical nameConstraints of `limits`, every IPv4 and IPv6 address
// excluded (0.0.0.0/0 and ::/0), built value by value.
bool AddLimits(X509* cert, const NameLimits& limits) {
    NameConstraints nc(NAME_CONSTRAINTS_new());
    if (!nc) return false;
    nc->permittedSubtrees = sk_GENERAL_SUBTREE_new_null();
    nc->excludedSubtrees = sk_GENERAL_SUBTREE_new_null();
    if (nc->permittedSubtrees == nullptr || nc->excludedSubtrees == nullptr) return false;
    for (const std::string& dns : limits.permitted) {
        if (!AddSubtree(nc->permittedSubtrees, GEN_DNS, dns.data(), static_cast<int>(dns.size())))
            return false;
    }
    for (const std::string& dns : limits.excluded) {
        if (!AddSubtree(nc->excludedSubtrees, GEN_DNS, dns.data(), static_cast<int>(dns.size())))
            return false;
    }
    // An address constraint is the address followed by its mask: 4 + 4 = 8 bytes for IPv4, 16 + 16
    // = 32 for IPv6. With a mask of zeros it covers all of them.
    const unsigned char anyAddress[32] = {};
    if (!AddSubtree(nc->excludedSubtrees, GEN_IPADD, anyAddress, 8) ||
        !AddSubtree(nc->excludedSubtrees, GEN_IPADD, anyAddress, 32))
        return false;
    // The 1 marks the extension critical, without which LimitsOfCert refuses it.
    return X509_add1_ext_i2d(cert, NID_name_constraints, nc.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

std::string TextOf(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// True for an empty string too, so the caller also tests the length.
bool AllZero(const ASN1_STRING* s) {
    const unsigned char* data = ASN1_STRING_get0_data(s);
    for (int i = 0; i < ASN1_STRING_length(s); ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// The reverse of AddLimits, strict about what it takes for a limit: nothing comes back unless the
// extension is there once, critical, permits DNS names alone, and excludes all addresses of both
// kinds.
std::optional<NameLimits> LimitsOfCert(X509* cert) {
    int critical = -1;
    NameConstraints nc(static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_name_constraints, &critical, nullptr)));
    if (!nc || critical != 1) return std::nullopt;
    NameLimits limits;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); ++i) {
        const GENERAL_SUBTREE* sub = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i);
        // Only DNS subtrees may be permitted, and without minimum or maximum, which NameLimits has
        // no place for.
        if (sub->minimum != nullptr || sub->maximum != nullptr || sub->base->type != GEN_DNS)
            return std::nullopt;
        limits.permitted.insert(Lower(TextOf(sub->base->d.dNSName)));
    }
    // An empty list would leave DNS names without a limit, and an empty subtree matches every
    // name: neither limits anything.
    if (limits.permitted.empty() || limits.permitted.count("") != 0) return std::nullopt;
    bool v4 = false, v6 = false;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->excludedSubtrees); ++i) {
        const GENERAL_SUBTREE* sub = sk_GENERAL_SUBTREE_value(nc->excludedSubtrees, i);
        if (sub->minimum != nullptr || sub->maximum != nullptr) return std::nullopt;
        if (sub->base->type == GEN_DNS) {
            // An excluded subtree of a kind not handled here is passed over, since an exclusion
            // can only narrow what is permitted.
            limits.excluded.insert(Lower(TextOf(sub->base->d.dNSName)));
        } else if (sub->base->type == GEN_IPADD && AllZero(sub->base->d.iPAddress)) {
            // The length tells the two apart, 8 bytes or 32. The subtrees may stand in either
            // order, hence the flags, which are looked at after the loop.
            v4 = v4 || ASN1_STRING_length(sub->base->d.iPAddress) == 8;
            v6 = v6 || ASN1_STRING_length(sub->base->d.iPAddress) == 32;
        }
    }
    if (!v4 || !v6) return std::nullopt;
    return limits;
}

// The signature must verify with the certificate's own key and the two names agree; either alone
// proves less. Dates and extensions are not looked at.
bool SelfSigned(X509* cert) {
    EVP_PKEY* own = X509_get0_pubkey(cert);
    return own != nullptr && X509_verify(cert, own) == 1 &&
           X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(cert)) == 0;
}

// Whether `child` carries `parent`'s signature and names it as its issuer.
bool SignedBy(X509* child, X509* parent) {
    EVP_PKEY* key = X509_get0_pubkey(parent);
    return key != nullptr && X509_verify(child, key) == 1 &&
           X509_NAME_cmp(X509_get_issuer_name(child), X509_get_subject_name(parent)) == 0;
}
}  // namespace

NameLimits LimitsFor(const std::vector<std::string>& names) {
    NameLimits limits;
    std::set<std::string> own;  // the names that stand for themselves alone
    for (const std::string& name : names) {
        const std::string lower = Lower(name);
        if (auto domain = LocalDomainOf(lower)) {
            limits.permitted.insert(std::move(*domain));
        } else {
            limits.permitted.insert(lower);
            own.insert(lower);
        }
    }
    // Runs after all names are in, for it must see each permitted one. ".a.lan" is not excluded in
    // the example, because an exclusion prevails and would take "b.a.lan" away too.
    for (const std::string& name : own) {
        const std::string below = "." + name;
        bool listedBelow = false;
        for (const std::string& p : limits.permitted)
            listedBelow = listedBelow || (p != name && WithinSubtree(p, below));
        if (!listedBelow) limits.excluded.insert(below);
    }
    // Without any name, a permitted list left empty would not limit DNS names, and LimitsOfCert
    // would refuse the certificate. The reserved domain "invalid" stands in, where no real site
    // can be.
    if (limits.permitted.empty()) limits.permitted.insert("invalid");
    return limits;
}

// Nothing both for an unreadable certificate and for one whose limits LimitsOfCert does not
// accept.
std::optional<NameLimits> LimitsOf(std::string_view certificatePem) {
    Cert cert = ReadCert(certificatePem);
    return cert ? LimitsOfCert(cert.get()) : std::nullopt;
}

// At least one permitted subtree must hold the name and no excluded one may; the second loop can
// only take the permission away. The limits must be in lower case, as LimitsFor and LimitsOfCert
// give them.
bool Permits(const NameLimits& limits, std::string_view name) {
    const std::string lower = Lower(name);
    bool permitted = false;
    for (const std::string& p : limits.permitted) permitted = permitted || WithinSubtree(lower, p);
    for (const std::string& e : limits.excluded) permitted = permitted && !WithinSubtree(lower, e);
    return permitted;
}

// For the user "ann", the machine "box" and the tag "0a1b2c3d": "ORMEAU ann@box 0a1b2c3d".
// CheckAuthorityForStore relies on the first word and its blank, IsAuthorityNameOf on the whole
// form, so the three change together.
std::string AuthorityCommonName(std::string_view user, std::string_view machine,
                                std::string_view tag) {
    std::string name = "ORMEAU " + std::string(user) + "@" + std::string(machine);
    if (!tag.empty()) {
        name += ' ';
        name += tag;
    }
    return name;
}

bool IsAuthorityNameOf(std::string_view commonName, std::string_view user,
                       std::string_view machine) {
    const std::string base = AuthorityCommonName(user, machine);
    if (commonName == base) return true;
    // Nine more characters: the blank and the eight lower-case hexadecimal digits that
    // SetRandomSerial gives. The issuer's name, which ends in ", sites", is refused. A name
    // without a tag was accepted above.
    if (!commonName.starts_with(base + " ") || commonName.size() != base.size() + 9) return false;
    for (const char c : commonName.substr(base.size() + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Makes two certificates: a root that carries the limits, and an issuer signed by it that will
// sign the sites. Only the issuer's key is returned, so a site can be certified later but no
// second issuer made, and other limits need a new authority.
Result<Authority> MakeAuthority(std::string_view user, std::string_view machine,
                                const NameLimits& limits, std::time_t now) {
    using R = Result<Authority>;
    const R failed = R::Fail("La création de l'autorité de certification locale a échoué");
    const std::string who = std::string(user) + "@" + std::string(machine);
    std::string tag;
    Cert root(X509_new());
    // The serial comes before the names, since its tag goes into both of them.
    if (!root || !SetRandomSerial(root.get(), &tag)) return failed;
    const std::string common = AuthorityCommonName(user, machine, tag);
    // The two subjects must differ: a certificate whose issuer and subject are the same name reads
    // as self-issued, and IsAuthority refuses such a pair.
    Name rootName(X509_NAME_new());
    Name issuerName(X509_NAME_new());
    if (!rootName || !AddText(rootName.get(), "O", "ORMEAU") ||
        !AddText(rootName.get(), "OU", who) || !AddText(rootName.get(), "CN", common) ||
        !issuerName || !AddText(issuerName.get(), "O", "ORMEAU") ||
        !AddText(issuerName.get(), "OU", who) ||
        !AddText(issuerName.get(), "CN", common + ", sites"))
        return failed;
    Authority made;
    {
        // The root's key lives in this block only: once it has signed the
        // issuer it is freed (OpenSSL clears a private key it frees), and
        // nothing can sign in the root's name again.
        Key rootKey = NewKey();
        // The order counts: the public key is set before the key identifier that hashes it, and
        // the signature comes last, as it covers all the rest. pathlen:1 leaves room for one
        // authority below, the issuer.
        if (!rootKey || X509_set_version(root.get(), X509_VERSION_3) != 1 ||
            X509_set_subject_name(root.get(), rootName.get()) != 1 ||
            X509_set_issuer_name(root.get(), rootName.get()) != 1 ||
            !SetValidity(root.get(), now - 3600, kAuthorityDays) ||
            X509_set_pubkey(root.get(), rootKey.get()) != 1 ||
            !AddExtension(root.get(), root.get(), NID_basic_constraints,
                          "critical,CA:TRUE,pathlen:1") ||
            !AddExtension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
            !AddExtension(root.get(), root.get(), NID_subject_key_identifier, "hash") ||
            !AddLimits(root.get(), limits) ||
            X509_sign(root.get(), rootKey.get(), EVP_sha256()) == 0)
            return failed;
        Key key = NewKey();
        Cert issuer(X509_new());
        // pathlen:0 lets the issuer sign sites but no further authority, and serverAuth keeps it
        // to server certificates. It has the root's dates, so both end together, and its authority
        // key identifier is copied from the root, already complete here.
        if (!key || !issuer || X509_set_version(issuer.get(), X509_VERSION_3) != 1 ||
            !SetRandomSerial(issuer.get()) ||
            X509_set_subject_name(issuer.get(), issuerName.get()) != 1 ||
            X509_set_issuer_name(issuer.get(), rootName.get()) != 1 ||
            !SetValidity(issuer.get(), now - 3600, kAuthorityDays) ||
            X509_set_pubkey(issuer.get(), key.get()) != 1 ||
            !AddExtension(issuer.get(), root.get(), NID_basic_constraints,
                          "critical,CA:TRUE,pathlen:0") ||
            !AddExtension(issuer.get(), root.get(), NID_key_usage,
                          "critical,keyCertSign,cRLSign") ||
            !AddExtension(issuer.get(), root.get(), NID_ext_key_usage, "serverAuth") ||
            !AddExtension(issuer.get(), root.get(), NID_subject_key_identifier, "hash") ||
            !AddExtension(issuer.get(), root.get(), NID_authority_key_identifier, "keyid:always") ||
            X509_sign(issuer.get(), rootKey.get(), EVP_sha256()) == 0)
            return failed;
        made.issuer = {PemOfCert(issuer.get()), PemOfKey(key.get())};
    }
    made.root = PemOfCert(root.get());
    // The PEM writers report failure by an empty text, so it is looked for before success is
    // announced.
    if (made.root.empty() || made.issuer.certificate.empty() || made.issuer.key.empty())
        return failed;
    return R{std::move(made), {}};
}

bool IsCertifiableName(std::string_view name) {
    return IsCertifiableSiteName(name);
}

// Signs a new key and certificate for all of `names`, the first of which is also the CN. Each call
// draws a new key and serial. The names are not held against the root's limits here;
// ChainCheck::Problem does that.
Result<Material> IssueSite(const Authority& authority, const std::vector<std::string>& names,
                           std::time_t now) {
    using R = Result<Material>;
    // Must come first: names.front() is used below for the subject and the error text.
    if (names.empty()) return R::Fail("Aucun nom de site pour le certificat");
    for (const std::string& n : names) {
        if (!IsCertifiableName(n)) return R::Fail("Nom de site impropre à un certificat : " + n);
    }
    Cert ca = ReadCert(authority.issuer.certificate);
    Key caKey = ReadKey(authority.issuer.key);
    // The key must be the issuer certificate's own, else the signature made with it would not
    // verify against that certificate.
    if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1)
        return R::Fail("L'autorité de certification locale est illisible");
    const R failed = R::Fail("La création du certificat de " + names.front() + " a échoué");
    Key key = NewKey();
    Cert cert(X509_new());
    Name subject(X509_NAME_new());
    if (!key || !cert || !subject || !AddText(subject.get(), "O", "ORMEAU") ||
        !AddText(subject.get(), "CN", names.front()))
        return failed;
    if (X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
        X509_set_subject_name(cert.get(), subject.get()) != 1 ||
        X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) != 1 ||
        !SetValidity(cert.get(), now - 3600, kSiteDays) ||
        X509_set_pubkey(cert.get(), key.get()) != 1 ||
        !AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), ca.get(), NID_key_usage,
                      "critical,digitalSignature,keyEncipherment") ||
        !AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash") ||
        !AddExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
        !AddNames(cert.get(), names) || X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0)
        return failed;
    Material made{PemOfCert(cert.get()), PemOfKey(key.get())};
    if (made.certificate.empty() || made.key.empty()) return failed;
    return R{std::move(made), {}};
}

// Gives the first reason that applies, from the gravest to the mildest: a certificate of another
// authority whose names also changed is reported as OtherAuthority. Only the authority's issuer
// certificate is needed, not its key.
Renewal RenewalNeeded(const Material& site, const Authority& authority,
                      const std::vector<std::string>& names, std::time_t now) {
    Cert cert = ReadCert(site.certificate);
    Key key = ReadKey(site.key);
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return Renewal::Unreadable;
    Cert ca = ReadCert(authority.issuer.certificate);
    if (!ca) return Renewal::OtherAuthority;
    EVP_PKEY* caPublic = X509_get0_pubkey(ca.get());
    if (caPublic == nullptr || X509_verify(cert.get(), caPublic) != 1 ||
        X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca.get())) != 0)
        return Renewal::OtherAuthority;
    if (NameSet(DnsNames(cert.get())) != NameSet(names)) return Renewal::NamesChanged;
    // Widened to time_t before the multiplication, so the seconds are not counted in an int.
    std::time_t soon = now + std::time_t{kRenewDays} * 24 * 3600;
    // X509_cmp_time gives 0 for a date it cannot read, so an unreadable end counts as expiring. A
    // certificate that begins after now, as when the clock was set back, is renewed too.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) <= 0 ||
        X509_cmp_time(X509_get0_notBefore(cert.get()), &now) > 0)
        return Renewal::Expiring;
    return Renewal::None;
}

// An empty list stands both for an unreadable certificate and for one without DNS names.
std::vector<std::string> NamesOf(std::string_view certificatePem) {
    Cert cert = ReadCert(certificatePem);
    return cert ? DnsNames(cert.get()) : std::vector<std::string>{};
}

// Whether the three texts belong together as MakeAuthority makes them: a self-signed root with
// limits, an issuer signed by it under another name, and the issuer's key. Dates are not looked
// at.
bool IsAuthority(const Authority& authority) {
    Cert root = ReadCert(authority.root);
    Cert issuer = ReadCert(authority.issuer.certificate);
    Key key = ReadKey(authority.issuer.key);
    return root && issuer && key && IsCa(root.get()) && SelfSigned(root.get()) &&
           LimitsOfCert(root.get()) && IsCa(issuer.get()) && SignedBy(issuer.get(), root.get()) &&
           X509_NAME_cmp(X509_get_subject_name(issuer.get()), X509_get_subject_name(root.get())) !=
               0 &&
           X509_check_private_key(issuer.get(), key.get()) == 1;
}

// The root side's examination of a site's pair, from texts it did not make. The tests go from
// reading to meaning, so the message names the first thing wrong. Dates and signer are not judged
// here: ChainCheck looks at the signer.
Result<Material> CheckSiteForServing(std::string_view certificatePem, std::string_view keyPem,
                                     const std::vector<std::string>* names) {
    using R = Result<Material>;
    Cert cert = ReadCert(certificatePem);
    if (!cert) return R::Fail("le certificat n'est pas un certificat PEM seul");
    Key key = ReadKey(keyPem);
    if (!key) return R::Fail("la clé n'est pas une clé privée PEM seule, non chiffrée");
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        return R::Fail("la clé n'est pas celle du certificat");
    if (MaySign(cert.get())) return R::Fail("le certificat est celui d'une autorité");
    const std::vector<std::string> dns = DnsNames(cert.get());
    if (dns.empty()) return R::Fail("le certificat ne nomme aucun site");
    for (const std::string& n : dns) {
        if (!IsCertifiableName(n)) return R::Fail("le certificat nomme un site impropre");
    }
    // A null `names` skips this comparison alone; the names have still passed the test above.
    if (names != nullptr && NameSet(dns) != NameSet(*names))
        return R::Fail("le certificat ne nomme pas les sites de l'entrée");
    // Written anew from what was parsed, so the caller goes on with the form examined and not with
    // the text received.
    Material clean{PemOfCert(cert.get()), PemOfKey(key.get())};
    if (clean.certificate.empty() || clean.key.empty()) return R::Fail("mémoire insuffisante");
    return R{std::move(clean), {}};
}

// Examines a root and its issuer before the root is to be trusted, with `names` as the measure of
// what it may answer for. Gives both back written anew, root first.
Result<std::pair<std::string, std::string>> CheckAuthorityForStore(
    std::string_view rootPem, std::string_view issuerPem, const std::vector<std::string>& names) {
    using R = Result<std::pair<std::string, std::string>>;
    Cert cert = ReadCert(rootPem);
    if (!cert) return R::Fail("le certificat n'est pas un certificat PEM seul");
    if (!IsCa(cert.get())) return R::Fail("le certificat n'est pas celui d'une autorité");
    if (!SelfSigned(cert.get())) return R::Fail("le certificat n'est pas signé par lui-même");
    if (!CommonName(cert.get()).starts_with("ORMEAU "))
        return R::Fail("le certificat n'est pas celui d'une autorité du programme");
    const auto limits = LimitsOfCert(cert.get());
    if (!limits)
        return R::Fail(
            "le certificat ne limite pas, par des contraintes de noms critiques, les noms dont "
            "il répond");
    const NameLimits allowed = LimitsFor(names);
    for (const std::string& p : limits->permitted) {
        if (allowed.permitted.count(p) == 0)
            return R::Fail("le certificat répond de noms qui ne sont pas ceux des sites : " + p);
    }
    Cert issuer = ReadCert(issuerPem);
    if (!issuer) return R::Fail("le certificat intermédiaire n'est pas un certificat PEM seul");
    if (!IsCa(issuer.get()) || !SignedBy(issuer.get(), cert.get()) ||
        X509_NAME_cmp(X509_get_subject_name(issuer.get()), X509_get_subject_name(cert.get())) == 0)
        return R::Fail("le certificat intermédiaire n'est pas signé par l'autorité");
    std::pair<std::string, std::string> clean{PemOfCert(cert.get()), PemOfCert(issuer.get())};
    if (clean.first.empty() || clean.second.empty()) return R::Fail("mémoire insuffisante");
    return R{std::move(clean), {}};
}

// What checking many sites against one authority has in common, parsed once by the constructor and
// only read afterwards.
struct ChainCheck::Parsed {
    Cert issuer, root;
    std::optional<NameLimits> limits;
    Store store;
};

// Reports no failure itself: what could not be read or made stays empty, and Problem says so for
// each site.
ChainCheck::ChainCheck(std::string_view issuerPem, std::string_view rootPem)
    : parsed_(std::make_unique<Parsed>()) {
    parsed_->issuer = ReadCert(issuerPem);
    parsed_->root = ReadCert(rootPem);
    if (parsed_->root) parsed_->limits = LimitsOfCert(parsed_->root.get());
    parsed_->store.reset(X509_STORE_new());
    // The store takes its own reference to the root. If that fails the store is dropped, since one
    // without the root would reject each site with a misleading reason.
    if (parsed_->store && parsed_->root &&
        X509_STORE_add_cert(parsed_->store.get(), parsed_->root.get()) != 1)
        parsed_->store.reset();
}

// Defined here, where Parsed is complete, as the unique_ptr to it requires.
ChainCheck::~ChainCheck() = default;

// Empty when the site's certificate hangs from the issuer and the issuer from the root. The
// signature and the names are tested first by hand, so that the message can say which one fails;
// OpenSSL then judges the chain as a whole. State that changes is local to the call.
std::string ChainCheck::Problem(std::string_view sitePem) const {
    Cert leaf = ReadCert(sitePem);
    X509* issuer = parsed_->issuer.get();
    if (!leaf || !issuer || !parsed_->root) return "certificat illisible";
    if (!parsed_->limits) return "l'autorité ne limite pas ses noms";
    if (!SignedBy(leaf.get(), issuer))
        return "le certificat n'est pas signé par le certificat intermédiaire";
    for (const std::string& name : DnsNames(leaf.get())) {
        if (!Permits(*parsed_->limits, name))
            return "le nom " + name + " est hors des limites de l'autorité";
    }
    // Declared before the context, hence destroyed after it, as the context points to this stack.
    // The stack only borrows the issuer, which parsed_ keeps.
    CertStack untrusted(sk_X509_new_null());
    StoreContext ctx(X509_STORE_CTX_new());
    if (!parsed_->store || !untrusted || !ctx || sk_X509_push(untrusted.get(), issuer) == 0 ||
        X509_STORE_CTX_init(ctx.get(), parsed_->store.get(), leaf.get(), untrusted.get()) != 1)
        return "mémoire insuffisante";
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    // Dates are left out of this check, so an expired certificate is no chain problem;
    // RenewalNeeded is what looks at them. The strict flag has OpenSSL refuse certificates that
    // bend the X.509 rules.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx.get()),
                                X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_X509_STRICT);
    if (X509_verify_cert(ctx.get()) != 1)
        return X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    // Exactly site, issuer and root, the issuer being the one given: a chain OpenSSL could
    // complete in another way is not accepted.
    if (sk_X509_num(chain) != 3 || X509_cmp(sk_X509_value(chain, 1), issuer) != 0)
        return "le certificat n'est pas signé par le certificat intermédiaire";
    return {};
}

// For a single site; with several, one ChainCheck spares parsing the authority again each time.
std::string ChainProblem(std::string_view sitePem, std::string_view issuerPem,
                         std::string_view rootPem) {
    return ChainCheck(issuerPem, rootPem).Problem(sitePem);
}

// Asks what a client of this machine would: the root is not passed in but must be found in the
// system's trusted certificates, or in `trustFile` when one is named. Unlike ChainCheck::Problem,
// it checks dates and the host name. False also covers unreadable texts and lack of memory.
bool SystemVerifies(std::string_view sitePem, std::string_view issuerPem,
                    const std::string& trustFile, const std::string& name) {
    Cert leaf = ReadCert(sitePem);
    Cert issuer = ReadCert(issuerPem);
    Store store(X509_STORE_new());
    CertStack untrusted(sk_X509_new_null());
    StoreContext ctx(X509_STORE_CTX_new());
    if (!leaf || !issuer || !store || !untrusted || !ctx) return false;
    const int loaded = trustFile.empty()
                           ? X509_STORE_set_default_paths(store.get())
                           : X509_STORE_load_locations(store.get(), trustFile.c_str(), nullptr);
    if (loaded != 1 || sk_X509_push(untrusted.get(), issuer.get()) == 0 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Must be set before the verification, which then also fails when the certificate does not
    // name this host.
    if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) return false;
    return X509_verify_cert(ctx.get()) == 1;
}

// Empty for an unreadable certificate as for one without a CN.
std::string CommonNameOf(std::string_view certificatePem) {
    Cert cert = ReadCert(certificatePem);
    return cert ? CommonName(cert.get()) : std::string();
}

// Returns the bytes as they stood in the PEM text, not an encoding made anew; the parse only makes
// sure they are one whole certificate. Empty otherwise.
std::string DerOf(std::string_view certificatePem) {
    const auto block = OnlyBlock(certificatePem);
    if (!block || block->label != "CERTIFICATE" || !CertOfDer(block->der)) return {};
    return block->der;
}

}  // namespace ormeau::tls
