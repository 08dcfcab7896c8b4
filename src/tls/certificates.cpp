/*
 * Makes P-256 certificates for a local authority and for the sites it signs, and reads and judges
 * such certificates, with PEM text in and out. MakeAuthority gives the self-signed pair that
 * IssueSite needs for signing; RenewalNeeded later holds a site's pair against the authority, the
 * wanted names and the clock. PEM input is read through OnlyBlock, which takes one bare block and
 * nothing else. The checks before serving and storing return text written anew from the parsed
 * objects, not their input. No state is kept between calls, and failures come back as empty values
 * or as Result messages.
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
#include <cctype>
#include <memory>
#include <set>

#include "core/certifiable_name.h"

namespace ormeau::tls {
namespace {

// The free function is part of the type, so an Owned pointer stores nothing besides the raw
// pointer.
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

// Upper bound of any PEM text read here: a certificate or key is a few KiB.
constexpr std::size_t kMaxPem = 64 * 1024;

// Empty when OpenSSL fails, which the callers test before use.
Key NewKey() {
    return Key(EVP_EC_gen("P-256"));
}

std::string PemOfCert(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    char* data = nullptr;
    // The data pointer leads into the BIO's own memory, so the bytes are copied into the string
    // before the BIO is freed. An empty string can stand for failure, since a written certificate
    // has at least its BEGIN and END lines.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string PemOfKey(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted, under the label "PRIVATE KEY"
    // that ReadKey takes first.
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
    if (text.size() > kMaxPem) return std::nullopt;
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    constexpr std::string_view kBegin = "-----BEGIN ";
    // PEM_read_bio skips any text before the first block, so the start has to be checked here for
    // such text to be refused.
    if (!text.starts_with(kBegin) || !text.ends_with("-----")) return std::nullopt;
    // The search starts at 1 to pass over the opening marker at 0; any further hit is a second
    // block.
    if (text.find(kBegin, 1) != std::string_view::npos) return std::nullopt;
    // The BIO reads the caller's bytes in place without copying them. The size fits an int because
    // it is at most 65536 here.
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return std::nullopt;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // On success the three buffers belong to this function and are freed below on both outcomes of
    // the next test; on failure there is nothing to free.
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) return std::nullopt;
    std::optional<Block> block;
    // An encrypted key in the older form has header lines such as "Proc-Type", so its header is
    // not empty. Pending bytes are text left after the END line.
    if (header != nullptr && header[0] == '\0' && BIO_pending(bio.get()) == 0)
        block = Block{name,
                      std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length))};
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return block;
}

// A certificate from the DER bytes, only when they are all of it.
Cert CertOfDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 moves p past what it consumed, so a p short of the end means trailing bytes, which
    // a plain null check would let through.
    if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return {};
    return cert;
}

Cert ReadCert(std::string_view pem) {
    const auto block = OnlyBlock(pem);
    if (!block || block->label != "CERTIFICATE") return {};
    return CertOfDer(block->der);
}

Key ReadKey(std::string_view pem) {
    const auto block = OnlyBlock(pem);
    if (!block) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(block->der.data());
    const long size = static_cast<long>(block->der.size());
    Key key;
    // The label chooses the decoder: "PRIVATE KEY" names its algorithm inside, while the two older
    // forms name it only in the label. Any other label, "ENCRYPTED PRIVATE KEY" included, leaves
    // the key empty.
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

bool SetRandomSerial(X509* cert) {
    BigNum bn(BN_new());
    // 127 random bits: positive, at most 16 bytes, as the baseline rules want.
    if (!bn || BN_rand(bn.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return false;
    // Written into the serial number the certificate already owns, so there is nothing to free
    // here.
    return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool AddText(X509_NAME* name, const char* field, std::string_view value) {
    // The -1 appends the field and the 0 makes it an element of its own, so the order of calls is
    // the order of the name. The length is passed because a string_view need not end in a zero
    // byte.
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0) == 1;
}

// An extension from OpenSSL's configuration syntax, with `issuer` and
// `subject` for the key identifiers. Only fixed texts pass this way.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // "hash" is computed from the public key in `cert`, and "keyid" is copied from the subject key
    // identifier of `issuer`. The public key must therefore be set before these extensions are
    // added.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so `ext` is still freed here.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The subjectAltName built name by name, never through a text that a name
// could change the meaning of.
bool AddNames(X509* cert, const std::vector<std::string>& names) {
    Names list(GENERAL_NAMES_new());
    if (!list) return false;
    for (const std::string& dns : names) {
        GENERAL_NAME* one = GENERAL_NAME_new();
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        // Until they are joined, the name and its text are two separate allocations, each freed by
        // hand; both free functions accept null, whichever of the two failed.
        if (!one || !text || ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
            GENERAL_NAME_free(one);
            ASN1_IA5STRING_free(text);
            return false;
        }
        // From here the text belongs to `one`, and after a successful push `one` belongs to the
        // list. A failed push therefore frees only `one`.
        GENERAL_NAME_set0_value(one, GEN_DNS, text);
        if (sk_GENERAL_NAME_push(list.get(), one) == 0) {
            GENERAL_NAME_free(one);
            return false;
        }
    }
    return X509_add1_ext_i2d(cert, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool SetValidity(X509* cert, std::time_t from, int days) {
    // Both ends are counted from `from`, not from the present: with `from` an hour ago and 1 day,
    // the certificate ends 23 hours from now.
    return ASN1_TIME_adj(X509_getm_notBefore(cert), from, 0, 0) != nullptr &&
           ASN1_TIME_adj(X509_getm_notAfter(cert), from, days, 0) != nullptr;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 may have as plain char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::vector<std::string> DnsNames(X509* cert) {
    std::vector<std::string> found;
    Names list(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!list) return found;
    for (int i = 0; i < sk_GENERAL_NAME_num(list.get()); ++i) {
        const GENERAL_NAME* one = sk_GENERAL_NAME_value(list.get(), i);
        // Addresses and other kinds of alternative name are left out.
        if (one->type != GEN_DNS) continue;
        const ASN1_STRING* s = one->d.dNSName;
        // The stored length is used, so a zero byte inside a name stays in the string instead of
        // cutting the name short and hiding the rest.
        found.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
    return found;
}

// Makes comparisons blind to order, case and repeats: "A.test", "b.test", "a.test" gives the same
// set as "b.test", "a.test".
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
    // OpenSSL answers UINT32_MAX when there is no key usage extension. All its bits are set, so
    // without the first test such a certificate would seem to have keyCertSign.
    return usage != UINT32_MAX && (usage & KU_KEY_CERT_SIGN) != 0;
}

// Narrower than MaySign: keyCertSign alone does not make an authority here, though it is enough to
// refuse a site's certificate.
bool IsCa(X509* cert) {
    Constraints bc(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr)));
    return bc && bc->ca;
}

std::string CommonName(X509* cert) {
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0) return {};
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char* utf8 = nullptr;
    // Converts whatever string type the certificate uses and allocates the result, which is freed
    // once copied. Only the first common name is read; a missing or inconvertible one gives an
    // empty string.
    const int size = ASN1_STRING_to_UTF8(&utf8, s);
    if (size < 0) return {};
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
    OPENSSL_free(utf8);
    return name;
}

}  // namespace

std::string AuthorityCommonName(std::string_view user, std::string_view machine) {
    // User "ana" on machine "poste" gives "ORMEAU ana@poste". CheckAuthorityForStore requires the
    // same "ORMEAU " prefix, so the two must change together.
    return "ORMEAU " + std::string(user) + "@" + std::string(machine);
}

Result<Material> MakeAuthority(std::string_view user, std::string_view machine, std::time_t now) {
    using R = Result<Material>;
    const R failed = R::Fail("La création de l'autorité de certification locale a échoué");
    Key key = NewKey();
    Cert cert(X509_new());
    if (!key || !cert) return failed;
    Name name(X509_NAME_new());
    const std::string who = std::string(user) + "@" + std::string(machine);
    if (!name || !AddText(name.get(), "O", "ORMEAU") || !AddText(name.get(), "OU", who) ||
        !AddText(name.get(), "CN", AuthorityCommonName(user, machine)))
        return failed;
    // The steps run from left to right and stop at the first failure. The same name as subject and
    // issuer makes the certificate self-issued, and the key goes in before the "hash" extension
    // that needs it. Signing comes last because the signature covers all that precedes it.
    // Validity starts an hour back, so a clock slightly behind still accepts the certificate;
    // pathlen:0 lets it sign end certificates but no further authority.
    if (X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
        X509_set_subject_name(cert.get(), name.get()) != 1 ||
        X509_set_issuer_name(cert.get(), name.get()) != 1 ||
        !SetValidity(cert.get(), now - 3600, kAuthorityDays) ||
        X509_set_pubkey(cert.get(), key.get()) != 1 ||
        !AddExtension(cert.get(), cert.get(), NID_basic_constraints,
                      "critical,CA:TRUE,pathlen:0") ||
        !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return failed;
    Material made{PemOfCert(cert.get()), PemOfKey(key.get())};
    // The writers report failure as empty text, so a half-made pair is never returned.
    if (made.certificate.empty() || made.key.empty()) return failed;
    return R{std::move(made), {}};
}

bool IsCertifiableName(std::string_view name) {
    return IsCertifiableSiteName(name);
}

Result<Material> IssueSite(const Material& authority, const std::vector<std::string>& names,
                           std::time_t now) {
    using R = Result<Material>;
    // names.front() is used below for the common name and the error text, so an empty list must
    // stop here.
    if (names.empty()) return R::Fail("Aucun nom de site pour le certificat");
    for (const std::string& n : names) {
        // One unfit name refuses the whole request, before a key is made.
        if (!IsCertifiableName(n)) return R::Fail("Nom de site impropre à un certificat : " + n);
    }
    Cert ca = ReadCert(authority.certificate);
    Key caKey = ReadKey(authority.key);
    // With a key that is not the authority's, the signature would not verify under its
    // certificate, so the pair is matched before it signs anything.
    if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1)
        return R::Fail("L'autorité de certification locale est illisible");
    const R failed = R::Fail("La création du certificat de " + names.front() + " a échoué");
    Key key = NewKey();
    Cert cert(X509_new());
    Name subject(X509_NAME_new());
    if (!key || !cert || !subject || !AddText(subject.get(), "O", "ORMEAU") ||
        !AddText(subject.get(), "CN", names.front()))
        return failed;
    // The issuer is copied from the authority's subject, which RenewalNeeded compares later. The
    // authority is passed as issuer to AddExtension so that the authority key identifier points to
    // its key. The site's own key goes in only as a public key; the signature is made with the
    // authority's. The full list of names goes into subjectAltName, the first included.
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

// The checks run from the most basic to the clock, and the first that fails gives the reason: a
// certificate with changed names that is also about to end is reported as NamesChanged.
Renewal RenewalNeeded(const Material& site, const Material& authority,
                      const std::vector<std::string>& names, std::time_t now) {
    Cert cert = ReadCert(site.certificate);
    Key key = ReadKey(site.key);
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return Renewal::Unreadable;
    Cert ca = ReadCert(authority.certificate);
    // With no readable authority there is nothing the site could be shown to come from, so it
    // counts as another's.
    if (!ca) return Renewal::OtherAuthority;
    EVP_PKEY* caPublic = X509_get0_pubkey(ca.get());
    // Both must hold: the signature verifies under the authority's key, and the issuer bears its
    // name. The key pointer is borrowed from `ca` and not freed.
    if (caPublic == nullptr || X509_verify(cert.get(), caPublic) != 1 ||
        X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca.get())) != 0)
        return Renewal::OtherAuthority;
    if (NameSet(DnsNames(cert.get())) != NameSet(names)) return Renewal::NamesChanged;
    // The cast makes the multiplication run in time_t and not in int.
    std::time_t soon = now + std::time_t{kRenewDays} * 24 * 3600;
    // X509_cmp_time gives -1 for a time up to and including the one compared, 1 for a later one
    // and 0 on error. An end exactly at `soon`, or one that cannot be read, therefore counts as
    // expiring; the second test catches a certificate not yet valid.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) <= 0 ||
        X509_cmp_time(X509_get0_notBefore(cert.get()), &now) > 0)
        return Renewal::Expiring;
    return Renewal::None;
}

std::vector<std::string> NamesOf(std::string_view certificatePem) {
    Cert cert = ReadCert(certificatePem);
    // An unreadable certificate and one without DNS names both give an empty list.
    return cert ? DnsNames(cert.get()) : std::vector<std::string>{};
}

bool IsAuthority(const Material& authority) {
    Cert cert = ReadCert(authority.certificate);
    Key key = ReadKey(authority.key);
    // What IssueSite needs of its authority: both texts parse, the certificate says CA:TRUE and
    // the key is its own.
    return cert && key && IsCa(cert.get()) && X509_check_private_key(cert.get(), key.get()) == 1;
}

Result<Material> CheckSiteForServing(std::string_view certificatePem, std::string_view keyPem,
                                     const std::vector<std::string>* names) {
    using R = Result<Material>;
    // The first refusal decides the message, and each step relies on those before it: the pair is
    // matched only once both halves are read.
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
    // A null `names` skips the comparison; otherwise the sets must be equal, so an extra name in
    // the certificate is refused as much as a missing one.
    if (names != nullptr && NameSet(dns) != NameSet(*names))
        return R::Fail("le certificat ne nomme pas les sites de l'entrée");
    // Only what was parsed is written out: surrounding blanks disappear, and a key given as "EC
    // PRIVATE KEY" comes out as "PRIVATE KEY".
    Material clean{PemOfCert(cert.get()), PemOfKey(key.get())};
    if (clean.certificate.empty() || clean.key.empty()) return R::Fail("mémoire insuffisante");
    return R{std::move(clean), {}};
}

Result<std::string> CheckAuthorityForStore(std::string_view certificatePem) {
    using R = Result<std::string>;
    Cert cert = ReadCert(certificatePem);
    if (!cert) return R::Fail("le certificat n'est pas un certificat PEM seul");
    if (!IsCa(cert.get())) return R::Fail("le certificat n'est pas celui d'une autorité");
    EVP_PKEY* own = X509_get0_pubkey(cert.get());
    // Self-signed takes two proofs: the certificate's own key verifies its signature, and issuer
    // and subject are the same name.
    if (own == nullptr || X509_verify(cert.get(), own) != 1 ||
        X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())) != 0)
        return R::Fail("le certificat n'est pas signé par lui-même");
    if (!CommonName(cert.get()).starts_with("ORMEAU "))
        return R::Fail("le certificat n'est pas celui d'une autorité du programme");
    std::string clean = PemOfCert(cert.get());
    if (clean.empty()) return R::Fail("mémoire insuffisante");
    return R{std::move(clean), {}};
}

std::string CommonNameOf(std::string_view certificatePem) {
    Cert cert = ReadCert(certificatePem);
    // Empty both for an unreadable certificate and for one without a common name.
    return cert ? CommonName(cert.get()) : std::string();
}

std::string DerOf(std::string_view certificatePem) {
    const auto block = OnlyBlock(certificatePem);
    // The certificate is parsed only to prove that the bytes are one whole certificate; the result
    // is the block's own bytes, not a new encoding.
    if (!block || block->label != "CERTIFICATE" || !CertOfDer(block->der)) return {};
    return block->der;
}

}  // namespace ormeau::tls
