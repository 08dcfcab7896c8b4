/*
 * Turns a failure number into an exception that carries its French text and the file or program
 * concerned, ready to be thrown and later shown. MakeFailure looks the number up in FailureText
 * and hands both, with the subject, to the Failure constructor; Describe later joins the three for
 * display. Nothing here throws the Failure itself or keeps state between calls, so the order of
 * calls is free.
 */
#include "core/failure.h"

namespace ormeau {

// The base class is initialised before the members, so it must copy `text`: moving it there would
// leave text_ empty. what() therefore gives the bare text, without number or subject.
Failure::Failure(int number, std::string text, std::string subject)
    : std::runtime_error(text),
      number_(number),
      text_(std::move(text)),
      subject_(std::move(subject)) {}

// Number 61 with the subject "/tmp/a" gives "Erreur 61 : Disque plein", a line feed, then
// "/tmp/a". Without a subject there is no trailing line feed.
std::string Failure::Describe() const {
    std::string out = "Erreur " + std::to_string(number_) + " : " + text_;
    if (!subject_.empty()) {
        out += '\n';
        out += subject_;
    }
    return out;
}

// The cases are plain int constants, not an enum, so the compiler does not warn when a new number
// has no case here: it silently gets the default text. Two constants with the same value do stop
// the build, as duplicate cases.
std::string FailureText(int number) {
    switch (number) {
        case failure::kOutOfMemory:
            return "Mémoire insuffisante";
        case failure::kSubscriptOutOfRange:
            return "L'indice n'appartient pas à la sélection";
        case failure::kInternal:
            return "Erreur interne";
        case failure::kFileNotFound:
            return "Fichier introuvable";
        case failure::kDeviceIo:
            return "Erreur d'entrée/sortie de périphérique";
        case failure::kFileExists:
            return "Le fichier existe déjà";
        case failure::kDiskFull:
            return "Disque plein";
        case failure::kPermissionDenied:
            return "Permission refusée";
        case failure::kPathAccess:
            return "Erreur d'accès au chemin/fichier";
        case failure::kPathNotFound:
            return "Chemin d'accès introuvable";
        case failure::kCannotStart:
            return "Impossible de lancer le programme";
        case failure::kNoPicture:
            return "Image non valide";
        // The text promises that nothing was saved, so this number suits only a save that stopped
        // before replacing the old list. The other texts that say nothing was written or changed
        // bind their callers in the same way.
        case failure::kNoBackup:
            // Adjacent literals are joined as they stand, so the space before the closing quote is
            // what separates the two words.
            return "Impossible de garder l'ancienne liste en copie de sauvegarde : rien n'a été "
                   "enregistré";
        case failure::kAuthorisationDismissed:
            return "Authentification annulée par l'utilisateur";
        case failure::kNotAuthorised:
            return "Autorisation refusée par polkit";
        case failure::kNoAuthenticationAgent:
            return "Aucun agent d'authentification polkit n'est lancé";
        case failure::kNoSystemBus:
            return "Bus système D-Bus injoignable";
        case failure::kHelperMissing:
            return "Programme d'écriture des hôtes introuvable";
        case failure::kHelperFailed:
            return "Le programme d'écriture des hôtes a échoué";
        case failure::kNotRegularFile:
            return "Ce n'est pas un fichier ordinaire";
        case failure::kDamagedBlock:
            return "Le bloc d'ORMEAU du fichier des hôtes est endommagé : rien n'a été écrit";
        case failure::kProgramFailed:
            return "Le programme a échoué";
        case failure::kServerConfigurationRefused:
            return "La configuration d'Apache est refusée";
        case failure::kHttpsNotTrusted:
            return "Le certificat local des sites n'est pas reconnu partout";
        case failure::kCertificateNotMade:
            return "Le certificat local des sites ne peut être créé";
        case failure::kCertificateNotInstalled:
            return "Le certificat local des sites n'a pu être mis en place pour Apache";
        case failure::kServerMissing:
            // The remedy names apt and its package, so it holds for Debian-like systems.
            return "Apache n'est pas installé : installez-le (apt install apache2)";
        case failure::kServerFileMissing:
            return "Un fichier d'Apache manque : réinstallez Apache (apt install --reinstall "
                   "apache2 apache2-bin)";
        case failure::kForeignSiteFile:
            return "Ce fichier du site d'Apache n'a pas été écrit par ORMEAU : il n'est pas "
                   "remplacé, rien n'a été changé";
        case failure::kServerNotStarted:
            return "Apache n'a pas pu être démarré ou rechargé";
        case failure::kSiteSettingsRefused:
            return "Root ou Email ne conviennent pas au site d'Apache : rien n'a été changé";
        case failure::kSitesNotAnswering:
            return "Apache est lancé, mais des sites ne répondent pas avec leur page";
        case failure::kRootMissing:
            return "Le dossier des sites (Root) n'existe pas : rien n'a été changé";
        case failure::kEntryRefused:
            return "Entrée refusée : elle ne peut pas marcher, la liste n'a pas été changée";
        case failure::kNameNotInList:
            return "Ce nom de site n'est pas dans la liste : la liste n'a pas été changée";
        case failure::kLineEndInArgument:
            return "Un argument contient une fin de ligne : rien n'a été changé";
        case failure::kUnsavedInWindow:
            return "La fenêtre d'ORMEAU a des modifications non enregistrées de la liste : "
                   "enregistrez-les (✓ Enregistrer) ou fermez la fenêtre, puis relancez la "
                   "commande. Rien n'a été changé";
        case failure::kAlreadyRunning:
            return "ORMEAU est déjà ouvert dans ce dossier de travail";
        case failure::kOriginalCopyNotRegular:
            return "La copie hosts-origine n'est pas un fichier ordinaire : le fichier des hôtes "
                   "n'a pas été modifié";
        // The number itself is not lost: Describe on an unlisted 9999 gives "Erreur 9999 : Erreur
        // inattendue".
        default:
            return "Erreur inattendue";
    }
}

// Using one number for both arguments keeps number and text in step, which the constructor alone
// does not check. The result is returned, not thrown: the caller has to throw it.
Failure MakeFailure(int number, std::string subject) {
    return Failure(number, FailureText(number), std::move(subject));
}

}  // namespace ormeau
