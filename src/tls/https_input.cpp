/*
 * Turns the authority's certificates and the sites' pairs into one text of header lines and raw
 * bytes, reads such a text back, and cuts an overlong one at the borders between sites. The parser
 * and the splitter read header lines with the same two helpers, Words and Length. Certificates and
 * keys are found by byte count alone, so the line feeds inside them need no escaping. The splitter
 * copies no text: its pieces are views of the caller's text, which must outlive them.
 */
#include "tls/https_input.h"

#include <charconv>

#include "tls/certificates.h"

namespace ormeau::tls {
namespace {

// An authority's certificate names every site: 4096 of the longest names
// take about 2 MiB.
constexpr std::size_t kMaxPart = std::size_t{4} << 20;

// The words of one header line (no CR, no TAB, single blanks).
bool Words(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    // With no blank at either end, an empty word can only come from two blanks in a row, which the
    // loop refuses.
    if (line.empty() || line.front() == ' ' || line.back() == ' ') return false;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t blank = line.find(' ', at);
        const std::string_view word =
            line.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        if (word.empty()) return false;
        words.push_back(word);
        if (blank == std::string_view::npos) break;
        at = blank + 1;
    }
    return true;
}

// Decimal digits without leading zeros, at most 4194304: "0" reads as 0, "007" and "4194305" are
// refused. Seven digits at most means the conversion cannot overflow. `value` may have been
// written even when the result is false.
bool Length(std::string_view word, std::size_t& value) {
    if (word.empty() || word.size() > 7 || (word.size() > 1 && word.front() == '0')) return false;
    const auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), value);
    return err == std::errc() && end == word.data() + word.size() && value <= kMaxPart;
}

}  // namespace

// Checks nothing: a site without names, or a part larger than kMaxPart, gives a text that
// ParseHttpsInput refuses. The `served` flag is not written, so it reads back as false.
std::string FormatHttpsInput(const HttpsMaterial& material) {
    std::string text = "autorite ";
    text += std::to_string(material.authority.size());
    text += '\n';
    text += material.authority;
    text += "intermediaire ";
    text += std::to_string(material.issuer.size());
    text += '\n';
    text += material.issuer;
    for (const ServedSite& site : material.sites) {
        text += "site";
        for (const std::string& name : site.names) {
            text += ' ';
            text += name;
        }
        text += ' ';
        text += std::to_string(site.certificate.size());
        text += ' ';
        text += std::to_string(site.key.size());
        text += '\n';
        text += site.certificate;
        text += site.key;
    }
    return text;
}

// After an error `material` holds whatever was read before it, so the result must be looked at
// first.
const char* ParseHttpsInput(std::string_view text, HttpsMaterial& material) {
    material = HttpsMaterial();
    if (text.size() > kMaxHttpsInput) return "données HTTPS trop grandes";
    std::vector<std::string_view> words;
    int header = 0;  // the authority's two lines come first
    // The second condition makes an empty text fail as incomplete instead of passing without an
    // authority. A text that ends after the issuer is accepted, with no sites.
    while (!text.empty() || header < 2) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return "données HTTPS incomplètes";
        if (!Words(text.substr(0, end), words)) return "ligne de données HTTPS illisible";
        text.remove_prefix(end + 1);
        if (header < 2) {
            std::size_t size = 0;
            if (words.size() != 2 || words[0] != (header == 0 ? "autorite" : "intermediaire") ||
                !Length(words[1], size))
                return header == 0 ? "certificat de l'autorité attendu"
                                   : "certificat intermédiaire de l'autorité attendu";
            // Tested before the cut: substr would silently give fewer bytes, and remove_prefix
            // must not go past the end.
            if (text.size() < size) return "données HTTPS incomplètes";
            (header == 0 ? material.authority : material.issuer) = text.substr(0, size);
            text.remove_prefix(size);
            ++header;
            continue;
        }
        std::size_t certSize = 0, keySize = 0;
        if (words.size() < 4 || words[0] != "site" || !Length(words[words.size() - 2], certSize) ||
            !Length(words.back(), keySize))
            return "site attendu";
        ServedSite site;
        // The names lie between the first word and the two lengths: with "site a b 1200 240", i
        // takes 1 and 2 only.
        for (std::size_t i = 1; i + 2 < words.size(); ++i) {
            if (!IsCertifiableName(words[i])) return "nom de site impropre";
            site.names.emplace_back(words[i]);
        }
        if (text.size() < certSize + keySize) return "données HTTPS incomplètes";
        site.certificate = text.substr(0, certSize);
        site.key = text.substr(certSize, keySize);
        text.remove_prefix(certSize + keySize);
        material.sites.push_back(std::move(site));
    }
    return nullptr;
}

std::vector<std::vector<std::string_view>> SplitHttpsInput(std::string_view text,
                                                           std::size_t bound) {
    // A text within the bound is not read at all, only handed back whole.
    if (text.size() <= bound) return {{text}};
    const std::vector<std::vector<std::string_view>> whole = {{text}};
    // The authority's lines, then each site's header and texts, lengths as
    // the header says; the checks are the helper's.
    std::vector<std::string_view> words;
    std::string_view rest = text;
    // The byte count of the next header line and the contents it announces, or 0 when it cannot be
    // read; a real section is never 0, its line feed alone counts one. "site a 5 6" takes 11 bytes
    // with its line feed, and 22 with its contents. The first word is not compared here.
    const auto section = [&](std::size_t lengthWords) -> std::size_t {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos || !Words(rest.substr(0, end), words) ||
            words.size() < lengthWords + 1)
            return 0;
        std::size_t total = end + 1;
        for (std::size_t w = words.size() - lengthWords; w < words.size(); ++w) {
            std::size_t size = 0;
            if (!Length(words[w], size)) return 0;
            total += size;
        }
        return total <= rest.size() ? total : 0;
    };
    // The authority's two lines (its root, then its issuer) head every part.
    const std::size_t rootSize = section(1);
    if (rootSize == 0) return whole;
    rest.remove_prefix(rootSize);
    const std::size_t issuerSize = section(1);
    if (issuerSize == 0) return whole;
    const std::string_view authority = text.substr(0, rootSize + issuerSize);
    rest.remove_prefix(issuerSize);
    std::vector<std::vector<std::string_view>> parts;
    // `from` and `size` mark a run of neighbouring sites, which stays one view however many it
    // holds.
    const char* from = rest.data();
    std::size_t size = 0;
    while (!rest.empty()) {
        const std::size_t one = section(2);
        if (one == 0) return whole;
        // With an authority of 10 bytes, a bound of 100 and three sites of 40, the first two make
        // 90; the third would make 130, so it starts a second part of 50.
        if (size > 0 && authority.size() + size + one > bound) {
            parts.push_back({authority, std::string_view(from, size)});
            from = rest.data();
            size = 0;
        }
        size += one;
        rest.remove_prefix(one);
    }
    // The last run is still open when the loop ends; a text without sites still gives one part.
    if (size > 0 || parts.empty()) parts.push_back({authority, std::string_view(from, size)});
    return parts;
}

}  // namespace ormeau::tls
