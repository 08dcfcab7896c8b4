// A failure that an operation raises: a stable number, its French text and the
// file or program concerned. Callers catch it and apply their own policy.
#pragma once

#include <stdexcept>
#include <string>

namespace ormeau {

class Failure : public std::runtime_error {
public:
    Failure(int number, std::string text, std::string subject = {});

    int number() const noexcept { return number_; }
    const std::string& text() const noexcept { return text_; }
    const std::string& subject() const noexcept { return subject_; }

    // "Erreur 53 : Fichier introuvable" followed, on its own line, by the subject.
    std::string Describe() const;

private:
    int number_;
    std::string text_;
    std::string subject_;
};

// The failure numbers the program raises; FailureText gives their French texts.
namespace failure {
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kInternal = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathAccess = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kCannotStart = 80;
inline constexpr int kNoPicture = 481;
// A save refused because the old list could not be kept as its backup.
inline constexpr int kNoBackup = 1001;
// Writing the system hosts file through the privileged helper.
inline constexpr int kAuthorisationDismissed = 1101;
inline constexpr int kNotAuthorised = 1102;
inline constexpr int kNoAuthenticationAgent = 1103;
inline constexpr int kNoSystemBus = 1104;
inline constexpr int kHelperMissing = 1105;
inline constexpr int kHelperFailed = 1106;
inline constexpr int kNotRegularFile = 1107;
// The program's block in the system hosts file is damaged (a start without an
// end, two starts, an end alone): nothing is written.
inline constexpr int kDamagedBlock = 1201;
// A started program ended at once with a failure, or the web server's
// configuration was refused.
inline constexpr int kProgramFailed = 1301;
inline constexpr int kServerConfigurationRefused = 1302;
// Local HTTPS: a place that does not trust the local authority, or the
// authority or a site's certificate that cannot be made.
inline constexpr int kHttpsNotTrusted = 1501;
inline constexpr int kCertificateNotMade = 1502;
// The root side could not put the certificates in place (system store,
// Apache's directory, mod_ssl).
inline constexpr int kCertificateNotInstalled = 1503;
// The program's Apache site could not be served: Apache is not installed, a
// file it needs is missing, the site file of that name is the
// administrator's, or the server could not be started or reloaded.
inline constexpr int kServerMissing = 1303;
inline constexpr int kServerFileMissing = 1304;
inline constexpr int kForeignSiteFile = 1305;
inline constexpr int kServerNotStarted = 1306;
inline constexpr int kSiteSettingsRefused = 1307;
// After the site job: a site that does not answer with its own page; Root
// that does not exist, found before anything is asked.
inline constexpr int kSitesNotAnswering = 1320;
inline constexpr int kRootMissing = 1321;
// A second window on the same working directory.
inline constexpr int kAlreadyRunning = 1401;
// The command line: an entry that cannot work, a site name the list does not
// hold, a line end inside an argument, the window's unsaved edits.
inline constexpr int kEntryRefused = 1601;
inline constexpr int kNameNotInList = 1602;
inline constexpr int kLineEndInArgument = 1603;
inline constexpr int kUnsavedInWindow = 1604;
// "hosts-origine" is there but is not a regular file holding a copy.
inline constexpr int kOriginalCopyNotRegular = 1002;
}  // namespace failure

// The French text of a failure number; an unknown number gives a generic text.
std::string FailureText(int number);

Failure MakeFailure(int number, std::string subject = {});

}  // namespace ormeau
