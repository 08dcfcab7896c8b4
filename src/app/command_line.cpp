/*
 * Answers the help and version options, explains on standard error where hosts.ini is looked for,
 * and works out the path of a companion program. The three functions share no state and can be
 * called in any order. The first hands back an exit status instead of ending the process, so the
 * caller decides when to stop; the last only builds a path, and starting the program is left to
 * callers such as HandOver.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ormeau {

namespace {

// The command words, French and English, repeat the kCommands table in commands.cpp, which does
// the actual parsing. Nothing ties the two together, so a command added or renamed there has to be
// changed here by hand.
const char kHelp[] =
    "Usage : ormeau [--help | --version]\n"
    "        ormeau COMMANDE [ARGUMENT...]\n"
    "\n"
    "Gestion des hôtes pour Apache : une fenêtre qui tient une liste d'hôtes (une\n"
    "adresse IP et un nom de site par ligne), la charge dans /etc/hosts, en tire les\n"
    "directives VirtualHost d'Apache et lance le serveur web.\n"
    "\n"
    "ormeau lit ses réglages dans le fichier hosts.ini de son dossier de travail, le\n"
    "dossier d'où il est lancé. La commande du menu est ormeau-session : elle prend\n"
    "pour dossier de travail ~/.config/ormeau ($XDG_CONFIG_HOME/ormeau) et y met, au\n"
    "premier lancement, un hosts.ini pour Debian (éditeur xdg-open, serveur\n"
    "ormeau-apache, bloc d'ORMEAU dans /etc/hosts) et une liste vide hosts.txt, puis\n"
    "y lance ormeau.\n"
    "\n"
    "Commandes (sans commande : la fenêtre), sur la même liste et les mêmes réglages\n"
    "que la fenêtre (le hosts.ini du dossier courant, sinon ~/.config/ormeau) :\n"
    "  liste [--json]            (list) la liste, une ligne par entrée, avec son état\n"
    "                            (actif, desactive, invalide, douteux, commentaire)\n"
    "  ajoute ADRESSE NOM...     (add) ajoute une entrée et enregistre la liste\n"
    "  retire NOM                (remove) retire les entrées de ce nom et enregistre\n"
    "  active NOM                (on) réactive les entrées de ce nom\n"
    "  desactive NOM             (off) désactive les entrées de ce nom\n"
    "  charge                    (load) écrit la liste dans /etc/hosts\n"
    "  vide                      (empty) vide /etc/hosts de la liste\n"
    "  lance                     (serve) ce que fait « Lancer Apache... »\n"
    "  etat [--json]             (status) /etc/hosts, le site d'Apache et les\n"
    "                            navigateurs tiennent-ils la liste ?\n"
    "  directives                (directives) les directives VirtualHost, sur la sortie\n"
    "\n"
    "Les messages vont sur la sortie d'erreur, avec le numéro de l'erreur. Statut de\n"
    "sortie : 0 fait, 1 refusé ou échoué (etat : la liste n'est pas partout), 2 usage.\n"
    "Un mot de passe est demandé dans le terminal quand aucun agent graphique de\n"
    "polkit ne sert la session.\n"
    "\n"
    "Options :\n"
    "  -h, --help     affiche cette aide et s'arrête\n"
    "  --version      affiche la version et s'arrête\n"
    "\n"
    "Voir ormeau(1) et ormeau-session(1).\n";

}  // namespace

// The first recognised option wins: "--version --help" prints the version alone. Arguments before
// it are passed over, so "-platform offscreen --version" is answered at i = 3.
std::optional<int> AnswerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(kHelp, stdout);
        } else if (std::strcmp(argument, "--version") == 0) {
            // ORMEAU_VERSION has to be a string literal macro, since the compiler joins it to its
            // neighbours.
            std::fputs("ormeau " ORMEAU_VERSION "\n", stdout);
        } else {
            continue;
        }
        // Output is buffered, so a full disk or closed pipe may show only at the flush; ferror
        // also catches an error from an earlier write.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    return std::nullopt;
}

void SayWhereTheSettingsAre() {
    // With a null buffer, glibc allocates one of the needed size, which is freed below. On failure
    // the result is null: the message shows "." and free does nothing.
    char* cwd = ::getcwd(nullptr, 0);
    std::fprintf(stderr,
                 "ormeau : pas de fichier hosts.ini dans le dossier de travail %s.\n"
                 "ormeau lit ses réglages dans le fichier hosts.ini du dossier d'où il est "
                 "lancé.\n"
                 "La commande du menu est ormeau-session : elle prend pour dossier de travail\n"
                 "~/.config/ormeau et y met, au premier lancement, un hosts.ini pour Debian\n"
                 "(éditeur xdg-open, serveur ormeau-apache, bloc d'ORMEAU dans /etc/hosts) et\n"
                 "une liste vide hosts.txt, puis y lance ormeau.\n"
                 "Lancez « ormeau-session », ou « ormeau » dans un dossier qui contient un "
                 "hosts.ini.\n",
                 cwd ? cwd : ".");
    std::free(cwd);
}

std::string ProgramBeside(const char* name, const char* fromBindir) {
    char self[4096];
    // readlink adds no terminating zero, so the length n delimits the path. The link names the
    // real executable, whatever argv[0] or the working directory says.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        dir.assign(self, static_cast<std::size_t>(n));
        // Cuts the file name and its slash: "/usr/bin/ormeau" leaves "/usr/bin".
        dir.erase(dir.rfind('/'));
    }
    const std::string beside = dir + "/" + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    // Returned unchecked: if this program is missing too, the caller learns it when starting it.
    return dir + "/" + fromBindir;
}

}  // namespace ormeau
