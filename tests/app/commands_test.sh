#!/usr/bin/env bash
# The command line, as a script runs it: a table of commands on lists (empty,
# a few sites, rows switched off, rows that cannot work, 1,000,000 entries),
# each checking the exit status, the list file and its backup byte for byte,
# the system hosts file (a stand-in bound over /etc/hosts in a private mount
# namespace) and what the command printed; then the bash completion through
# compgen.
#
#   commands_test.sh <ormeau executable>
set -u
. "$(dirname "$0")/../support/session.sh"
completion=$(cd "$(dirname "$0")/../../packaging" && pwd)/ormeau.bash-completion

if [ "${1:-}" != --in-namespace ]; then
    program_argument "$0" "${1:-}"
    need_tools unshare mount awk cmp
    in_private_namespace "$0" ormeau-commands "$exe"
fi
exe=$2
work=$3
namespace_begin "$work"
dir=$work/run
mkdir -p "$dir"
fake=$work/fake-hosts
machine='127.0.0.1\tlocalhost\n127.0.1.1\tmachine\n::1\tlocalhost ip6-localhost\n'
stand_in_hosts "$machine"

settings() {
    printf '[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\nBloc=Oui\r\n\r\n'`
          `'[Serveur]\r\nApache=\r\nRoot=/srv/www\r\nEmail=webmaster\r\nAuto=Non\r\n\r\n'`
          `'[Proxy]\r\nProxy=\r\nProxyAuto=Non\r\n' > "$dir/hosts.ini"
}

declare -A lists=(
    [empty]=''
    [seed]='127.0.0.1 www.site1.test\r\n127.0.0.1 www.site2.test\r\n'
    [off]='# 127.0.0.1 www.off.test\r\n127.0.0.1 www.on.test\r\n'
    [wrong]='999.0.0.1 www.bad.test\r\n127.0.0.1 www.good.test\r\n'
    [names]='::1 www.v6.test\r\n127.0.0.1 www.main.test www.alias.test\r\n'
)
block() { printf "$machine"; printf '# ORMEAU : début des hôtes de la liste\n%s# ORMEAU : fin\n' "$1"; }

# list | arguments (one per |-separated word after the first ":") | status |
# the list file afterwards ("=" unchanged) | a pattern that the output holds
# ("" none) | the system hosts file afterwards ("=" the machine's own lines)
cases=(
    'empty:liste|0|=||='
    'empty:ajoute|127.0.0.1|www.new.test|0|127.0.0.1 www.new.test\r\n||='
    'empty:retire|www.x.test|1|=|Erreur 1602|='
    'empty:charge|0|=||block-empty'
    'seed:liste|0|=|actif\t127.0.0.1 www.site2.test|='
    'seed:liste|--json|0|=|"etat":"actif"|='
    'seed:ajoute|999.1.1.1|x.test|1|=|Erreur 1601|='
    'seed:ajoute|127.0.0.1|my_site.test|0|127.0.0.1 www.site1.test\r\n127.0.0.1 www.site2.test\r\n127.0.0.1 my_site.test\r\n|Douteuse|='
    'seed:add|::1|www.v6.test|www.alias.test|0|127.0.0.1 www.site1.test\r\n127.0.0.1 www.site2.test\r\n::1 www.v6.test www.alias.test\r\n||='
    'seed:retire|WWW.SITE1.test|0|127.0.0.1 www.site2.test\r\n||='
    'seed:desactive|www.site2.test|0|127.0.0.1 www.site1.test\r\n# 127.0.0.1 www.site2.test\r\n||='
    'seed:active|www.site2.test|0|=||='
    'seed:charge|0|=||block-seed'
    'seed:etat|1|=|Fichier Host vide|='
    'seed:directives|0|=|ServerName www.site2.test|='
    'seed:ajoute|1.2.3.4|2|=|arguments attendus|='
    'seed:frobnique|2|=|commande inconnue|='
    'seed:liste|--xml|2|=|option inconnue|='
    'off:active|www.off.test|0|127.0.0.1 www.off.test\r\n127.0.0.1 www.on.test\r\n||='
    'off:off|www.on.test|0|# 127.0.0.1 www.off.test\r\n# 127.0.0.1 www.on.test\r\n||='
    'off:remove|www.off.test|0|127.0.0.1 www.on.test\r\n||='
    'off:liste|0|=|desactive\t# 127.0.0.1 www.off.test|='
    'off:charge|0|=|1 entrée désactivée|block-on'
    'wrong:liste|0|=|invalide\t999.0.0.1 www.bad.test\tAdresse IP invalide|='
    'wrong:desactive|www.bad.test|0|=||='
    'wrong:retire|www.bad.test|0|127.0.0.1 www.good.test\r\n||='
    'wrong:charge|0|=|1 entrée|block-good'
    'wrong:directives|0|=|1 entrée|='
    'names:retire|www.alias.test|0|::1 www.v6.test\r\n||='
    'names:desactive|WWW.V6.TEST|0|# ::1 www.v6.test\r\n127.0.0.1 www.main.test www.alias.test\r\n||='
    'names:retire|www.main|1|=|Erreur 1602|='
)

for row in "${cases[@]}"; do
    IFS='|' read -r -a f <<< "$row"
    list=${f[0]%%:*}
    f[0]=${f[0]#*:}
    n=${#f[@]}
    args=("${f[@]:0:n-4}")
    status=${f[n-4]} expected=${f[n-3]} pattern=${f[n-2]} hosts=${f[n-1]}
    rm -rf "$dir" && mkdir -p "$dir" && settings
    printf "${lists[$list]}" > "$dir/hosts.txt"
    printf "$machine" > "$fake"
    what="$list: ormeau ${args[*]}"
    (cd "$dir" && "$exe" "${args[@]}") > "$work/out" 2>&1
    rc=$?
    check "$what: exit status $status" test "$rc" = "$status"
    if [ "$expected" = = ]; then
        check "$what: the list unchanged" file_is "$dir/hosts.txt" "${lists[$list]}"
        check "$what: no backup made" test ! -e "$dir/hosts.bak"
    else
        check "$what: the list written" file_is "$dir/hosts.txt" "$expected"
        check "$what: the old list kept as hosts.bak" file_is "$dir/hosts.bak" "${lists[$list]}"
    fi
    case $hosts in
    =) check "$what: /etc/hosts unchanged" file_is /etc/hosts "$machine" ;;
    block-empty) check "$what: an empty block" cmp -s /etc/hosts <(block '') ;;
    block-seed) check "$what: the block" cmp -s /etc/hosts <(block $'127.0.0.1 www.site1.test\n127.0.0.1 www.site2.test\n') ;;
    block-on) check "$what: the block without the row switched off" cmp -s /etc/hosts <(block $'127.0.0.1 www.on.test\n') ;;
    block-good) check "$what: the block without the row that cannot work" cmp -s /etc/hosts <(block $'127.0.0.1 www.good.test\n') ;;
    esac
    if [ -n "$pattern" ]; then
        check "$what: says « $pattern »" grep -qF -- "$(printf "$pattern")" "$work/out"
    fi
    if [ "$status" = 0 ] && [ "${args[0]}" != liste ] && [ "${args[0]}" != directives ] &&
        [ -z "$pattern" ]; then
        check "$what: quiet on success" test ! -s "$work/out"
    fi
    [ "$rc" = "$status" ] || sed 's/^/    /' "$work/out"
done

# A line end inside an argument: refused, nothing written.
rm -rf "$dir" && mkdir -p "$dir" && settings && printf "${lists[seed]}" > "$dir/hosts.txt"
(cd "$dir" && "$exe" ajoute 127.0.0.1 $'www.a.test\n10.0.0.1 www.b.test') > "$work/out" 2>&1
check "a line end in an argument: status 1" test $? = 1
check "a line end in an argument: Erreur 1603" grep -q "Erreur 1603" "$work/out"
check "a line end in an argument: the list unchanged" file_is "$dir/hosts.txt" "${lists[seed]}"

# charge, etat, vide: the status follows the system hosts file.
(cd "$dir" && "$exe" charge && "$exe" etat >"$work/out")
check "etat after charge: status 0" test $? = 0
check "etat after charge: Fichier Host chargé" grep -q "Fichier Host chargé" "$work/out"
(cd "$dir" && "$exe" etat --json) > "$work/out"
check "etat --json after charge" grep -q '"charge":true' "$work/out"
(cd "$dir" && "$exe" vide)
check "vide: the block gone, the machine's lines kept" file_is /etc/hosts "$machine"

# The commands of the list load neither the GUI run time nor OpenSSL; etat
# of a list served as a site, which looks at the site file, is the whole
# command line's, as charge and vide were.
check "the command line loads neither Qt nor OpenSSL" \
    bash -c '! ldd "$1" | grep -qE "libQt|libssl|libcrypto"' sh "$exe"
sed -i 's/^Email=webmaster\r$/Email=webmaster\r\nSite=Oui\r/' "$dir/hosts.ini"
(cd "$dir" && LD_DEBUG=libs "$exe" etat) > "$work/out" 2> "$work/loaded"
check "etat of a list served as a site: status 1" test $? = 1
check "etat of a list served as a site: the site file said" \
    grep -q "^Site d'Apache .*/etc/apache2/sites-available/ormeau.conf" "$work/out"
check "etat of a list served as a site: by the whole command line" \
    grep -q "calling init: .*libssl" "$work/loaded"
settings

# Commands at once on the same list: each holds the list's lock from its read
# to its write, so that none writes over another's entry.
rm -rf "$dir" && mkdir -p "$dir" && settings && : > "$dir/hosts.txt"
pids=()
for i in $(seq 1 20); do
    (cd "$dir" && exec "$exe" ajoute 10.0.0.$i "www.parallel$i.test") &
    pids+=($!)
done
statuses=0
for pid in "${pids[@]}"; do wait "$pid" || statuses=$((statuses + 1)); done
check "20 commands at once: all succeed" test "$statuses" = 0
check "20 commands at once: the list holds every entry once" \
    test "$(grep -c 'www.parallel[0-9]*\.test' "$dir/hosts.txt")" = 20 -a \
         "$(sort -u "$dir/hosts.txt" | wc -l)" = 20

# The menu's working directory when the current one has no hosts.ini.
mkdir -p "$work/home/.config/ormeau" "$work/elsewhere"
cp "$dir/hosts.ini" "$dir/hosts.txt" "$work/home/.config/ormeau/"
(cd "$work/elsewhere" && HOME=$work/home XDG_CONFIG_HOME= "$exe" ajoute 10.0.0.9 www.menu.test)
check "without hosts.ini here, the menu's directory's list" \
    grep -q "www.menu.test" "$work/home/.config/ormeau/hosts.txt"
(cd "$work/elsewhere" && HOME=$work/nowhere XDG_CONFIG_HOME= "$exe" liste) > "$work/out" 2>&1
check "no hosts.ini anywhere: status 1" test $? = 1
check "no hosts.ini anywhere: said" grep -q "pas de fichier hosts.ini" "$work/out"

# 1,000,000 entries: an add and a removal keep every other byte.
rm -rf "$dir" && mkdir -p "$dir" && settings
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "0.0.0.0 ads%06d.example.net\r\n", i }' > "$dir/hosts.txt"
cp "$dir/hosts.txt" "$work/large"
(cd "$dir" && "$exe" ajoute 127.0.0.1 www.last.test)
check "1,000,000 entries: ajoute, status 0" test $? = 0
check "1,000,000 entries: the entry appended, every other byte kept" \
    cmp -s "$dir/hosts.txt" <(cat "$work/large"; printf '127.0.0.1 www.last.test\r\n')
check "1,000,000 entries: the backup is the old list" cmp -s "$dir/hosts.bak" "$work/large"
(cd "$dir" && "$exe" retire ads000500.example.net)
check "1,000,000 entries: retire, one row gone" \
    cmp -s "$dir/hosts.txt" <(grep -v 'ads000500\.' "$work/large"; printf '127.0.0.1 www.last.test\r\n')
rows=$(cd "$dir" && "$exe" liste | wc -l)
check "1,000,000 entries: liste prints every row" test "$rows" = 1000000
(cd "$dir" && "$exe" ajoute 0.0.0.0 ADS000010.Example.NET) > "$work/out" 2>&1
check "1,000,000 entries: a name given far above is added (status 0)" test $? = 0
check "1,000,000 entries: ... with the window's warning" \
    grep -q "Nom déjà présent à la ligne 11$" "$work/out"
(cd "$dir" && "$exe" ajoute ::1 ads000010.example.net) > "$work/out" 2>&1
check "1,000,000 entries: the same name for IPv6 is no repetition" test ! -s "$work/out"

# Completion: the commands, and the site names that each command can take.
rm -rf "$dir" && mkdir -p "$dir" && settings && printf "${lists[off]}" > "$dir/hosts.txt"
complete_words() {
    (cd "$dir" && PATH=$(dirname "$exe"):$PATH bash -c '
        . "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ormeau
        printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@")
}
check "completion: the commands" test "$(complete_words ormeau d | sort | tr '\n' ' ')" = "desactive directives "
check "completion: active offers the rows switched off" test "$(complete_words ormeau active '')" = www.off.test
check "completion: desactive offers the rows switched on" test "$(complete_words ormeau off '')" = www.on.test
check "completion: retire offers every name" test "$(complete_words ormeau retire www. | sort | tr '\n' ' ')" = "www.off.test www.on.test "
check "completion: the script registers itself for ormeau" \
    bash -c '. "$1"; complete -p ormeau | grep -q _ormeau' bash "$completion"

namespace_finish
