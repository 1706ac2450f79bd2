#!/usr/bin/env bash
# scripts/repository, with throwaway keys and small packages of the test's
# own, and apt of the test's own as a station that follows the repository
# over loopback HTTP (nothing is installed; only apt's lists and downloads
# of the test's own change). The repository as apt reads it: fixed Origin,
# Label, Suite and Codename, a binary keyring and an example source that apt
# takes as it is; a later version taken, every earlier one kept; apt's
# refusal, in its own words, of a repository signed by another key, of an
# index changed after signing and of a Release changed after signing, its
# lists left as they were; a key rotated through a repository signed by two
# keys; and what the script refuses before writing anything.
#
#   repository_test.sh SOURCE_DIR
set -uo pipefail
root=$1
script=$root/scripts/repository
for tool in apt-ftparchive gpg gpgv python3; do
  command -v "$tool" >/dev/null || {
    echo "skipped: $tool is not installed (scripts/setup installs it: apt-utils, gnupg, python3)"; exit 77; }
done
. "$root/scripts/apt-sandbox"

tmp=$(mktemp -d)
# apt, as root, downloads as its own user _apt, which must reach the lists
# and the cache; the keys' homes are gpg's own, 0700.
chmod 0755 "$tmp"
in_tree=""
cleanup() {
  sandbox_end
  [ -z "$in_tree" ] || rm -rf "$in_tree"
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# The script's status in $status, its output in $tmp/out.
run() { status=0; "$@" >"$tmp/out" 2>&1 || status=$?; }
said() { grep -qF -- "$1" "$tmp/out"; }

# --- fixtures ----------------------------------------------------------------
sandbox_prepare "$tmp/apt"
package=rfidtest-repository-fixture
deb() {  # deb VERSION [EXTRA]: a package of that version, at $tmp/VERSION[EXTRA].deb
  set -- "$1" "${2:-}"
  local dir=$tmp/build-$1$2
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/$package"
  printf 'Package: %s\nVersion: %s\nArchitecture: amd64\nMaintainer: Test <test@example.invalid>\nDescription: a fixture of the repository test\n' \
    "$package" "$1" >"$dir/DEBIAN/control"
  echo "$1$2" >"$dir/usr/share/$package/version"
  dpkg-deb --root-owner-group -b "$dir" "$tmp/$1$2.deb" >/dev/null
}
deb 1.0.1; deb 1.0.1 rebuilt; deb 1.0.2; deb 1.0.3

read -r home_a key_a < <(sandbox_key "Fleet key")
read -r home_b key_b < <(sandbox_key "Next fleet key")
read -r home_c key_c < <(sandbox_key "Someone else")
[ -n "$key_a" ] && [ -n "$key_b" ] && [ -n "$key_c" ] || { fail "gpg made no throwaway key"; exit 1; }
# The caller's keyring: A's home, with B's secret key beside A's for the rotation.
gpg --homedir "$home_b" --batch --export-secret-keys "$key_b" | gpg --homedir "$home_a" --batch --quiet --import
export GNUPGHOME=$home_a
keyring_of() { gpg --homedir "$1" --batch --export "$2" >"$3"; }
keyring_of "$home_a" "$key_a" "$tmp/a.pgp"
keyring_of "$home_b" "$key_b" "$tmp/b.pgp"
keyring_of "$home_c" "$key_c" "$tmp/c.pgp"
fingerprints_in() {
  gpg --homedir "$home_c" --batch --with-colons --show-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10 }' | sort | tr '\n' ' '
}
long_id() { echo "${1: -16}"; }

mkdir "$tmp/served"
sandbox_serve "$tmp/served" || { fail "no web server on loopback"; exit 1; }
# The stations follow $url; the test points it at one folder or another.
url=$sandbox_url/fleet
serve() { ln -sfn "$1" "$tmp/served/fleet"; }
repo=$tmp/repo
files_of() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

# --- what the script refuses, writing nothing ---------------------------------
gpg --homedir "$home_c" --batch --export "$key_c" >"$tmp/public-only.pgp"
gpg --homedir "$home_c" --batch --export-secret-keys "$key_c" >"$tmp/c.key"
# The tree is its builder's, who writes build/ in it.
in_tree=$(mktemp -d "$root/.repository-test.XXXXXX") && cp "$tmp/c.key" "$in_tree/c.key" \
  || fail "cannot put a key file in $root, for the case of a key inside the tree"
echo "not a package" >"$tmp/not.deb"
mkdir "$tmp/full" && echo "someone's file" >"$tmp/full/notes.txt"
refused() {  # refused WORDS FOLDER ARGS...
  local words=$1 folder=$2 before=""; shift 2
  [ -d "$folder" ] && before=$(files_of "$folder")
  run "$script" "$@"
  if [ "$status" != 0 ] && said "$words"; then
    if { [ -n "$before" ] && [ "$(files_of "$folder")" = "$before" ]; } || { [ -z "$before" ] && [ ! -e "$folder" ]; }; then
      pass "refused, saying '$words', writing nothing: $*"
    else
      fail "refused but wrote in $folder: $*"
    fi
  else
    fail "not refused with '$words' (status $status): $* -> $(cat "$tmp/out")"
  fi
}
refused "no --key" "$repo" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "neither a file nor a key's whole fingerprint" "$repo" --key "Fleet key" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "neither a file nor a key's whole fingerprint" "$repo" --key "$(long_id "$key_a")" --url "$url" "$repo" "$tmp/1.0.1.deb"
gpg --homedir "$home_a" --batch --quiet --passphrase '' \
  --quick-gen-key "Expired key <repository-test@example.invalid>" ed25519 sign seconds=1 2>/dev/null
key_expired=$(gpg --homedir "$home_a" --batch --with-colons --list-secret-keys "Expired key" 2>/dev/null \
  | awk -F: '$1 == "fpr" { print $10; exit }')
sleep 2
refused "cannot sign: expired" "$repo" --key "$key_expired" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "no secret key $key_c" "$repo" --key "$key_c" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "no secret key in" "$repo" --key "$tmp/public-only.pgp" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "inside the source tree" "$repo" --key "$in_tree/c.key" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "same way" "$repo" --key "$key_a" --key "$tmp/c.key" --url "$url" "$repo" "$tmp/1.0.1.deb"
refused "--url URL" "$repo" --key "$key_a" "$repo" "$tmp/1.0.1.deb"
refused "is not a Debian package" "$repo" --key "$key_a" --url "$url" "$repo" "$tmp/not.deb"
refused "no package to publish" "$repo" --key "$key_a" --url "$url" "$repo"
refused "is not empty and holds no repository" "$tmp/full" --key "$key_a" --url "$url" "$tmp/full" "$tmp/1.0.1.deb"
rm -rf "$in_tree"; in_tree=""
rmdir "$repo" 2>/dev/null  # an empty folder that a refusal after its check may leave

# --- the first version -------------------------------------------------------------
run "$script" --key "$key_a" --url "$url" "$repo" "$tmp/1.0.1.deb"
check "a repository of one version, signed with a key of the caller's keyring" test "$status" = 0
[ "$status" = 0 ] || { cat "$tmp/out"; exit 1; }
dists=$repo/dists/bookworm
for file in pool/main/r/$package/${package}_1.0.1_amd64.deb dists/bookworm/main/binary-amd64/Packages \
    dists/bookworm/main/binary-amd64/Packages.gz dists/bookworm/Release dists/bookworm/InRelease \
    dists/bookworm/Release.gpg rfid-scan-autobus-archive-keyring.pgp rfid-scan-autobus.sources; do
  check "… holds $file" test -f "$repo/$file"
done
fields() { grep -E '^(Origin|Label|Suite|Codename): ' "$dists/Release"; }
check "… with Origin, Label, Suite and Codename" \
  test "$(fields)" = "$(printf 'Codename: bookworm\nLabel: RFID Scan Autobus\nOrigin: RFID Scan Autobus\nSuite: bookworm')"
first_fields=$(fields)
# A binary keyring, as Signed-By wants it: no armour.
check "the keyring is binary OpenPGP" test "$(head -c 5 "$repo/rfid-scan-autobus-archive-keyring.pgp")" != "-----"
check "… holding the signing key alone" test "$(fingerprints_in "$repo/rfid-scan-autobus-archive-keyring.pgp")" = "$key_a "
verifies() {  # verifies KEYRING SIGNED [FILE]
  gpgv --homedir "$tmp/apt" --keyring "$@" >/dev/null 2>&1
}
check "InRelease verifies with the keyring" verifies "$repo/rfid-scan-autobus-archive-keyring.pgp" "$dists/InRelease"
check "… and Release.gpg" verifies "$repo/rfid-scan-autobus-archive-keyring.pgp" "$dists/Release.gpg" "$dists/Release"
check "… and neither with another key" \
  eval '! verifies "$tmp/c.pgp" "$dists/InRelease" && ! verifies "$tmp/c.pgp" "$dists/Release.gpg" "$dists/Release"'
sources=$repo/rfid-scan-autobus.sources
check "the example source is deb822, at the address given, with Signed-By" \
  test "$(grep -v '^#' "$sources")" = "$(printf 'Types: deb\nURIs: %s\nSuites: bookworm\nComponents: main\nArchitectures: amd64\nSigned-By: /etc/apt/keyrings/rfid-scan-autobus-archive-keyring.pgp' "$url")"

# The station: the example source as it is, but for where its keyring lies.
serve "$repo"
sandbox_source "$sources" "$repo/rfid-scan-autobus-archive-keyring.pgp"
lists() { (cd "$tmp/apt/lists" && find . -maxdepth 1 -type f ! -name lock -exec md5sum {} + | sort); }
update() { sandbox_apt apt-get update >"$tmp/update.log" 2>&1; }
candidate() { sandbox_apt apt-cache policy "$package" | sed -n 's/^  Candidate: //p'; }
check "apt-get update on the station takes the repository" update
check "… with no error or warning" eval '! grep -q "^[EW]:" "$tmp/update.log"'
check "… whose candidate is 1.0.1" test "$(candidate)" = 1.0.1
check "… from Origin, Label, Suite and Codename as published" \
  grep -qF "release o=RFID Scan Autobus,a=bookworm,n=bookworm,l=RFID Scan Autobus" <(sandbox_apt apt-cache policy)
fetch() {  # fetch VERSION: what apt downloads, in $tmp/fetched
  rm -rf "$tmp/fetched"; mkdir "$tmp/fetched"
  (cd "$tmp/fetched" && sandbox_apt apt-get download "$package=$1" >/dev/null 2>&1) && cmp -s "$tmp/fetched/"*.deb "$tmp/$1.deb"
}
check "apt downloads exactly the package added" fetch 1.0.1

# --- a later version, the earlier kept ----------------------------------------------
run "$script" --key "$key_a" "$repo" "$tmp/1.0.2.deb"
check "adding 1.0.2 to the repository (the address kept from its example)" test "$status" = 0
check "… keeps Origin, Label, Suite and Codename" test "$(fields)" = "$first_fields"
check "… and the address" grep -qxF "URIs: $url" "$sources"
check "… and 1.0.1 in the pool" test -f "$repo/pool/main/r/$package/${package}_1.0.1_amd64.deb"
check "… and in the index" test "$(grep -c "^Version: " "$dists/main/binary-amd64/Packages")" = 2
check "the station's apt-get update takes it" update
check "… with candidate 1.0.2" test "$(candidate)" = 1.0.2
check "… and 1.0.1 still there to be had" fetch 1.0.1
check "… and 1.0.2 the one added" fetch 1.0.2
before=$(files_of "$repo")
run "$script" --key "$key_a" "$repo" "$tmp/1.0.1.deb"
check "adding 1.0.1 again, the same file: accepted" eval '[ "$status" = 0 ] && said "in the pool already"'
before=$(files_of "$repo")
run "$script" --key "$key_a" "$repo" "$tmp/1.0.1rebuilt.deb"
check "another file as 1.0.1 is refused, saying why" eval '[ "$status" != 0 ] && said "a published version never changes"'
check "… and the repository left as it was" test "$(files_of "$repo")" = "$before"
# A key whose passphrase nobody is there to give: gpg cannot sign.
gpg --homedir "$home_c" --batch --quiet --pinentry-mode loopback --passphrase 'not given' \
  --quick-gen-key "Protected key <repository-test@example.invalid>" ed25519 sign never 2>/dev/null
gpg --homedir "$home_c" --batch --pinentry-mode loopback --passphrase 'not given' \
  --export-secret-keys "Protected key" >"$tmp/protected.key"
run env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$script" --key "$tmp/protected.key" --replace-keyring \
  "$repo" "$tmp/1.0.3.deb" </dev/null
check "a key that cannot sign here fails the run, saying so" eval '[ "$status" != 0 ] && said "nothing was written"'
check "… with the repository as it was, 1.0.3 not in its pool" test "$(files_of "$repo")" = "$before"

# --- what apt refuses ----------------------------------------------------------------
# The stations hold 1.0.2; each folder below offers 1.0.3, which apt takes
# from the one that is signed as it should be.
cp -a "$repo" "$tmp/next"
run "$script" --key "$key_a" "$tmp/next" "$tmp/1.0.3.deb"
[ "$status" = 0 ] || fail "adding 1.0.3 to a copy: $(cat "$tmp/out")"
cp -a "$tmp/next" "$tmp/other-key"
run env GNUPGHOME="$home_c" "$script" --key "$key_c" --replace-keyring "$tmp/other-key"
[ "$status" = 0 ] || fail "signing a copy with another key: $(cat "$tmp/out")"
cp -a "$tmp/next" "$tmp/changed-index"
sandbox_change_index "$tmp/changed-index" || fail "could not change the copy's index"
cp -a "$tmp/changed-index" "$tmp/changed-release"
sandbox_change_release "$tmp/changed-release" || fail "could not change the copy's InRelease"
# A station that follows the repository keeps its lists and says why (apt
# ends with status 0 but for a changed index); one that never had them gets
# none, and a failure.
fresh() { local program=$1; shift; sandbox_apt "$program" -o Dir::State::lists="$tmp/fresh-lists/" "$@"; }
fresh_update() {
  rm -rf "$tmp/fresh-lists"; mkdir -p "$tmp/fresh-lists/partial"
  status=0
  fresh apt-get update >"$tmp/update.log" 2>&1 || status=$?
}
not_updated="The repository is not updated and the previous index files will be used"
#   folder | apt's words | and | the case
while IFS='|' read -r -u 3 folder words more_words what; do
  serve "$tmp/$folder"
  lists_before=$(lists)
  update
  for expected in "$words" "$more_words"; do
    check "apt-get update refuses $what, saying '$expected'" grep -qF -- "$expected" "$tmp/update.log"
  done
  check "… its lists as they were" test "$(lists)" = "$lists_before"
  check "… its candidate still 1.0.2" test "$(candidate)" = 1.0.2
  check "… and apt-get update --error-on=any fails on it, for monitoring" \
    eval '! sandbox_apt apt-get update --error-on=any >/dev/null 2>&1'
  fresh_update
  check "… and a station that never had the repository fails" test "$status" != 0
  check "… knowing no version of the package" eval '! fresh apt-cache show "$package" >/dev/null 2>&1'
done 3<<TABLE
other-key|NO_PUBKEY $(long_id "$key_c")|$not_updated|a repository signed by another key
changed-index|Hash Sum mismatch|Some index files failed to download. They have been ignored, or old ones used instead.|an index changed after signing
changed-release|BADSIG $(long_id "$key_a")|$not_updated|a Release changed after signing, to match a changed index
TABLE
serve "$tmp/next"
check "the same 1.0.3, signed as it should be, is taken" eval 'update && [ "$(candidate)" = 1.0.3 ]'
check "… with apt-get update --error-on=any too" eval 'sandbox_apt apt-get update --error-on=any >/dev/null 2>&1'
fresh_update
check "… by a station that never had the repository too" \
  eval '[ "$status" = 0 ] && [ "$(fresh apt-cache policy "$package" | sed -n "s/^  Candidate: //p")" = 1.0.3 ]'

# --- rotating the key ------------------------------------------------------------------
serve "$repo"
update
run "$script" --key "$key_a" --key "$key_b" "$repo"
check "signed again by the old key and the new" test "$status" = 0
check "… the keyring holds both" test "$(fingerprints_in "$repo/rfid-scan-autobus-archive-keyring.pgp")" = "$(printf '%s\n' "$key_a" "$key_b" | sort | tr '\n' ' ')"
check "… a station with the old keyring takes it" update
check "… fetching the Release signed anew" grep -q "^Get:[0-9]* $url bookworm InRelease" "$tmp/update.log"
check "… with no error or warning over the key it does not know" eval '! grep -q "^[EW]:" "$tmp/update.log"'
sandbox_source "$sources" "$repo/rfid-scan-autobus-archive-keyring.pgp"
check "… as does one given the new keyring" update
before=$(files_of "$repo")
run env GNUPGHOME="$home_c" "$script" --key "$key_c" "$repo"
check "a key that none of the stations trusts is refused" eval '[ "$status" != 0 ] && said "stations would refuse it"'
check "… and the repository left as it was" test "$(files_of "$repo")" = "$before"
gpg --homedir "$home_a" --batch --export-secret-keys "$key_b" >"$tmp/b.key"
mkdir "$tmp/script-tmp"
run env TMPDIR="$tmp/script-tmp" "$script" --key "$tmp/b.key" "$repo"
check "signed by the new key alone, from a key file" test "$status" = 0
check "… which leaves no copy of the key behind" test -z "$(ls -A "$tmp/script-tmp")"
check "… its keyring the new key's alone" test "$(fingerprints_in "$repo/rfid-scan-autobus-archive-keyring.pgp")" = "$key_b "
check "… taken by a station with the keyring of both" update
sandbox_source "$sources" "$tmp/a.pgp"
update
check "… refused by one that kept the old keyring" \
  eval 'grep -q "NO_PUBKEY $(long_id "$key_b")" "$tmp/update.log" && grep -qF "$not_updated" "$tmp/update.log"'

[ "$failures" = 0 ] && echo "repository: all passed"
exit $((failures > 0))
