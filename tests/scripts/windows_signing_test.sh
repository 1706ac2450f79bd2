#!/usr/bin/env bash
# The Windows build signed with a certificate of one's own, as an
# administrator signs it: run by scripts/windows --test once the build and
# its unsigned MSI exist. A throwaway CA, a code-signing certificate and a
# time-stamping certificate (RSA, the only keys WDAC's signer rules accept)
# are made in a temporary folder that the run removes, however it ends.
#   - scripts/windows-package signs with a PKCS#12 file whose password is in
#     the environment, time-stamped by a server on loopback; the password is
#     on no program's command line and in none of its output;
#   - osslsigncode verify against the CA passes for the MSI, for each of our
#     programs inside it and for the installer's DLL in its Binary table,
#     each with a time stamp; nothing of others' (Qt, curl, GCC's run-time)
#     carries our signature; against another CA verification fails;
#   - a byte changed after signing fails verification, in a program and in
#     the MSI;
#   - each program's and the DLL's version information is read back: the
#     version the build was given, our names, the file's own name;
#   - the MSI's entry in Apps & Features gets the links given and every
#     install a log;
#   - the other ways to name a key (a PEM certificate and an encrypted PEM
#     key with the password in a file, a key on a PKCS#11 token, SoftHSM's),
#     a wrong password and an incomplete key;
#   - the signed MSI under wine as the unsigned one (scripts/test-msi):
#     installed, upgraded, refused and removed.
#
#   tests/scripts/windows_signing_test.sh OUT CACHE VERSION
#
# OUT: build-windows (its build tree is packed again, into OUT/signed, with
# the signed MSI's wine run in OUT/signed-msi-test); CACHE: the toolkit;
# VERSION: the version the build was configured with.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage="usage: tests/scripts/windows_signing_test.sh OUT CACHE VERSION"
out=$(realpath "${1:?$usage}")
cache=$(realpath "${2:?$usage}")
version=${3:?$usage}

failures=0
fail() { echo "windows-signing: FAIL: $*" >&2; failures=$((failures + 1)); }
step() { printf 'windows-signing: %s  %s\n' "$(date +%T)" "$*"; }

# Only the keys this test makes: none that the administrator gave the build.
unset STATION_SIGN_PKCS12 STATION_SIGN_CERT STATION_SIGN_KEY STATION_SIGN_PKCS11_MODULE STATION_SIGN_PKCS11_KEY \
      STATION_SIGN_PASSWORD_FILE STATION_SIGN_PASSWORD STATION_TIMESTAMP_URL STATION_ABOUT_URL STATION_HELP_URL

keys=$(mktemp -d "${TMPDIR:-/tmp}/windows-signing.XXXXXX")
chmod 700 "$keys"
tsa_pid=""
finish() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; wait "$tsa_pid" 2>/dev/null || true; fi
  rm -rf -- "$keys"
}
trap finish EXIT
# Ended from outside, it still removes its keys and ends its server.
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- the throwaway CA and its certificates ---------------------------------
step "making a CA, a code-signing and a time-stamping certificate of this run's own"
quiet() { "$@" >/dev/null 2>&1 || { echo "windows-signing: failed: $*" >&2; exit 1; }; }
certificate() {  # name subject extended-usage CA-name
  local name=$1 subject=$2 usage=$3 ca=$4
  quiet openssl req -newkey rsa:3072 -nodes -keyout "$keys/$name.key" -out "$keys/$name.csr" -subj "$subject"
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,%s\n' \
    "$usage" > "$keys/$name.ext"
  quiet openssl x509 -req -in "$keys/$name.csr" -CA "$keys/$ca.pem" -CAkey "$keys/$ca.key" -CAcreateserial \
    -days 2 -extfile "$keys/$name.ext" -out "$keys/$name.pem"
}
authority() {  # name subject
  quiet openssl req -x509 -newkey rsa:3072 -nodes -keyout "$keys/$1.key" -out "$keys/$1.pem" -days 2 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
authority ca "/CN=RFID Scan Autobus signing test CA"
authority other-ca "/CN=Another CA"
certificate publisher "/CN=RFID Scan Autobus signing test/O=RFID Scan Autobus" codeSigning ca
certificate tsa "/CN=RFID Scan Autobus signing test time stamps" timeStamping ca
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
quiet openssl pkcs12 -export -inkey "$keys/publisher.key" -in "$keys/publisher.pem" -certfile "$keys/ca.pem" \
  -out "$keys/publisher.p12" -passout "fd:3" 3<<<"$password"
printf '%s\n' "$password" > "$keys/password"
quiet openssl pkcs8 -topk8 -v2 aes-256-cbc -in "$keys/publisher.key" -out "$keys/publisher-encrypted.key" \
  -passout "file:$keys/password"

# ---- the time-stamp server on loopback -------------------------------------
cat > "$keys/tsa.cnf" <<EOF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $keys/tsa-serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.311.99.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
echo 01 > "$keys/tsa-serial"
python3 "$root/tests/scripts/timestamp_server.py" "$keys" > "$keys/tsa-port" 2>"$keys/tsa.log" &
tsa_pid=$!
for _ in $(seq 1 50); do [ -s "$keys/tsa-port" ] && break; sleep 0.1; done
[ -s "$keys/tsa-port" ] || { echo "windows-signing: the time-stamp server did not start: $(cat "$keys/tsa.log")" >&2; exit 1; }
timestamp_url=http://127.0.0.1:$(cat "$keys/tsa-port")/

# Every command line osslsigncode is given, through a stand-in that hands
# on to the real one.
real_osslsigncode=$(command -v osslsigncode)
mkdir -p "$keys/spy"
cat > "$keys/spy/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$keys/command-lines"
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$keys/spy/osslsigncode"

# ---- the build, signed ----------------------------------------------------
signed=$out/signed
about_url=https://rfid-scan-autobus.example/about
help_url='https://rfid-scan-autobus.example/help?topic=install'
step "packing the build signed, with a PKCS#12 file and a time stamp"
msi=$(PATH="$keys/spy:$PATH" STATION_SIGN_PKCS12=$keys/publisher.p12 STATION_SIGN_PASSWORD=$password \
      STATION_TIMESTAMP_URL=$timestamp_url STATION_ABOUT_URL=$about_url STATION_HELP_URL=$help_url \
      "$root/scripts/windows-package" "$out/build" "$cache" "$version" "$signed" 2>"$keys/package.log") ||
  { cat "$keys/package.log" >&2; echo "windows-signing: the signed build failed" >&2; exit 1; }
cp "$keys/package.log" "$out/signed-package.log"
grep -q '^windows: unsigned' "$keys/package.log" && fail "the signed build says it is unsigned"
grep -F -q -- "$password" "$keys/package.log" && fail "the password is in the build's output"
grep -F -q -- "$password" "$keys/command-lines" && fail "the password is on osslsigncode's command line"
# Five of ours (three programs, the event log's message file, the
# installer's DLL) and the MSI.
[ "$(wc -l < "$keys/command-lines")" = 6 ] || fail "osslsigncode signed $(wc -l < "$keys/command-lines") files, not 6"

# ---- verification ----------------------------------------------------------
verified() {  # file CA log: verification with a time stamp passes
  osslsigncode verify -CAfile "$2" -TSA-CAfile "$keys/ca.pem" -in "$1" > "$3" 2>&1
}
check_verified() {  # file what
  local log=$keys/verify.log
  if ! verified "$1" "$keys/ca.pem" "$log"; then
    fail "$2 does not verify against the test's CA: $(tail -n 5 "$log")"
    return
  fi
  grep -q 'Subject: /CN=RFID Scan Autobus signing test/O=RFID Scan Autobus' "$log" ||
    fail "$2 is not signed by the test's certificate: $(grep Subject "$log")"
  grep -q 'Message digest algorithm *: SHA256' "$log" || fail "$2 is not signed with SHA-256"
  grep -q '^Timestamp Server Signature verification: ok' "$log" || fail "$2 has no valid time stamp"
}
step "verifying the MSI and what it holds"
check_verified "$msi" "the MSI"
[ -s "$keys/stamps-given" ] || fail "the time-stamp server was never asked"
extracted=$keys/extracted
mkdir -p "$extracted"
(cd "$extracted" && msiextract "$msi" >/dev/null) || fail "msiextract could not unpack the signed MSI"
msiinfo extract "$msi" Binary.InstallerChecks > "$extracted/installer-checks.dll" ||
  fail "the MSI holds no installer DLL"
ours=(station.exe rfid-scan-autobus.exe rfid-scan-autobus-setup.exe rfid-scan-autobus-messages.dll installer-checks.dll)
declare -A path_of=()
while IFS= read -r -d '' file; do
  path_of[$(basename "$file")]=$file
done < <(find "$extracted" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
for name in "${ours[@]}"; do
  if [ -z "${path_of[$name]:-}" ]; then fail "the MSI holds no $name"; continue; fi
  check_verified "${path_of[$name]}" "$name"
done
for name in "${!path_of[@]}"; do
  [[ " ${ours[*]} " == *" $name "* ]] && continue
  ! osslsigncode extract-signature -in "${path_of[$name]}" -out "$keys/signature.der" >/dev/null 2>&1 ||
    fail "$name, not ours, carries a signature"
  rm -f "$keys/signature.der"
done
verified "${path_of[station.exe]}" "$keys/other-ca.pem" "$keys/verify.log" &&
  fail "station.exe verifies against another CA"

step "changing a byte after signing"
# In a program, a byte in the middle of its code; in the MSI, one in its
# cabinet's header (the names of the files it holds), which the signature
# covers as every stream of the package.
flip() {  # file offset
  python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0x20]))' "$1" "$2"
}
cp "${path_of[station.exe]}" "$keys/changed.exe"
flip "$keys/changed.exe" $(($(stat -c %s "$keys/changed.exe") / 2))
verified "$keys/changed.exe" "$keys/ca.pem" "$keys/verify.log" && fail "station.exe with a byte changed still verifies"
cp "$msi" "$keys/changed.msi"
cabinet=$(grep -obaF MSCF "$keys/changed.msi" | head -n 1 | cut -d: -f1)
if [ -z "$cabinet" ]; then
  fail "no cabinet found in the MSI to change"
else
  flip "$keys/changed.msi" $((cabinet + 200))
  verified "$keys/changed.msi" "$keys/ca.pem" "$keys/verify.log" && fail "the MSI with a byte changed still verifies"
fi

# ---- version information -------------------------------------------------
step "reading back each program's version information"
for name in "${ours[@]}"; do
  [ -n "${path_of[$name]:-}" ] || continue
  if ! python3 "$root/packaging/windows/version-info.py" "${path_of[$name]}" > "$keys/version.txt"; then
    fail "$name: no version information"; continue
  fi
  type=1
  [[ $name == *.dll ]] && type=2
  while IFS='|' read -r field value; do
    grep -x -F -q "$field=$value" "$keys/version.txt" ||
      fail "$name: $field is '$(sed -n "s/^$field=//p" "$keys/version.txt")', not '$value'"
  done <<EOF
FileVersion|$version
ProductVersion|$version
Fixed.FileVersion|$version.0
Fixed.ProductVersion|$version.0
Fixed.FileType|$type
CompanyName|RFID Scan Autobus
ProductName|RFID Scan Autobus
OriginalFilename|$name
EOF
  grep -q '^FileDescription=RFID Scan Autobus' "$keys/version.txt" || fail "$name: no FileDescription of ours"
done
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
[ "$(property "$msi" ProductVersion)" = "$version" ] || fail "the MSI's version is $(property "$msi" ProductVersion), not $version"
[ "$(property "$msi" ARPURLINFOABOUT)" = "$about_url" ] || fail "the MSI's ARPURLINFOABOUT is '$(property "$msi" ARPURLINFOABOUT)'"
[ "$(property "$msi" ARPHELPLINK)" = "$help_url" ] || fail "the MSI's ARPHELPLINK is '$(property "$msi" ARPHELPLINK)'"
[ -n "$(property "$msi" MsiLogging)" ] || fail "the MSI sets no MsiLogging: an install without /l leaves no log"

# ---- the other ways to give a key ------------------------------------------
step "signing with a PEM key, a PKCS#11 token, a wrong password and an incomplete key"
original=$out/build/bin/rfid-scan-autobus.exe
sign_copy() {  # name environment...: signs a copy of the launcher, prints its path
  local copy=$keys/$1.exe; shift
  cp "$original" "$copy"
  env "$@" PATH="$keys/spy:$PATH" "$root/scripts/windows-sign" "$copy" > "$keys/sign.log" 2>&1 || return 1
  echo "$copy"
}
: > "$keys/command-lines"
if copy=$(sign_copy pem STATION_SIGN_CERT="$keys/publisher.pem" STATION_SIGN_KEY="$keys/publisher-encrypted.key" \
          STATION_SIGN_PASSWORD_FILE="$keys/password"); then
  verified "$copy" "$keys/ca.pem" "$keys/verify.log" || fail "signed with a PEM key, it does not verify: $(tail -n 3 "$keys/verify.log")"
else
  fail "signing with a PEM certificate and an encrypted key failed: $(cat "$keys/sign.log")"
fi

softhsm=""
for module in /usr/lib/softhsm/libsofthsm2.so /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so; do
  [ -f "$module" ] && { softhsm=$module; break; }
done
if [ -z "$softhsm" ] || ! command -v softhsm2-util >/dev/null; then
  fail "SoftHSM is not installed (scripts/windows installs softhsm2)"
else
  export SOFTHSM2_CONF=$keys/softhsm2.conf
  mkdir -p "$keys/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$keys/tokens" > "$SOFTHSM2_CONF"
  quiet openssl pkcs8 -topk8 -nocrypt -in "$keys/publisher.key" -out "$keys/publisher.pk8"
  quiet softhsm2-util --init-token --free --label signing-test --pin "$password" --so-pin "$password"
  quiet softhsm2-util --import "$keys/publisher.pk8" --token signing-test --label publisher --id 01 --pin "$password"
  rm -f "$keys/publisher.pk8"
  if copy=$(sign_copy pkcs11 STATION_SIGN_PKCS11_MODULE="$softhsm" \
            STATION_SIGN_PKCS11_KEY="pkcs11:token=signing-test;object=publisher;type=private" \
            STATION_SIGN_CERT="$keys/publisher.pem" STATION_SIGN_PASSWORD="$password"); then
    verified "$copy" "$keys/ca.pem" "$keys/verify.log" || fail "signed on the token, it does not verify: $(tail -n 3 "$keys/verify.log")"
  else
    fail "signing with the key on a PKCS#11 token failed: $(cat "$keys/sign.log")"
  fi
fi
grep -F -q -- "$password" "$keys/command-lines" && fail "the password or PIN is on osslsigncode's command line"

if copy=$(sign_copy wrong STATION_SIGN_PKCS12="$keys/publisher.p12" STATION_SIGN_PASSWORD=not-the-password); then
  fail "a wrong password signed all the same"
else
  cmp -s "$original" "$keys/wrong.exe" || fail "a failed signing changed the file"
  grep -q 'could not be signed' "$keys/sign.log" || fail "a failed signing does not say so: $(cat "$keys/sign.log")"
fi
status=0
STATION_SIGN_CERT=$keys/publisher.pem "$root/scripts/windows-sign" --which > "$keys/sign.log" 2>&1 || status=$?
[ "$status" = 2 ] || fail "a certificate without its key is not refused as incomplete (status $status)"
status=0
"$root/scripts/windows-sign" --which > "$keys/sign.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "with no key given, windows-sign --which ends with $status, not 1"

# ---- the signed MSI under wine -------------------------------------------
step "the signed MSI under wine, as the unsigned one"
STATION_INSTALLER_DLL=$signed/installer-checks.dll "$root/scripts/test-msi" "$signed/stage" "$msi" "$out/signed-msi-test" ||
  fail "the signed MSI did not install, upgrade or remove as the unsigned one (logs in $out/signed-msi-test)"

if [ "$failures" -gt 0 ]; then
  echo "windows-signing: $failures failure(s)" >&2
  exit 1
fi
step "all passed"
