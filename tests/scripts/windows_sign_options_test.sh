#!/usr/bin/env bash
# Which key scripts/windows-sign takes from the environment, on files made
# here: each way of naming a key is taken and named, no key at all is told
# apart (status 1: the build is then unsigned), and each incomplete, doubled
# or unreadable one is refused with its reason (status 2: the build stops
# before it begins). Nothing is signed: no file here is a real key.
#
#   windows_sign_options_test.sh SOURCE_DIR
set -uo pipefail
sign=$1/scripts/windows-sign
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for name in p12 cert key module password; do echo "$name" > "$tmp/$name"; done
unset STATION_SIGN_PKCS12 STATION_SIGN_CERT STATION_SIGN_KEY STATION_SIGN_PKCS11_MODULE STATION_SIGN_PKCS11_KEY \
      STATION_SIGN_PASSWORD_FILE STATION_SIGN_PASSWORD STATION_TIMESTAMP_URL STATION_ABOUT_URL

# status | what it says (an extended regular expression, or nothing) | the
# environment; @ stands for the folder of the files made here, where
# "absent" is never made.
while IFS='|' read -r want says settings; do
  says=${says//@/$tmp}
  read -r -a assignments <<<"${settings//@/$tmp}"
  status=0
  env "${assignments[@]}" bash "$sign" --which > "$tmp/out" 2>&1 || status=$?
  if [ "$says" = nothing ]; then said=$([ ! -s "$tmp/out" ] && echo yes); else said=$(grep -E -q -- "$says" "$tmp/out" && echo yes); fi
  if [ "$status" != "$want" ] || [ -z "$said" ]; then
    fail "with $settings: status $status, not $want, saying '$(cat "$tmp/out")' (wanted /$says/)"
  fi
done <<'CASES'
0|^the PKCS#12 file @/p12$|STATION_SIGN_PKCS12=@/p12
0|^the PKCS#12 file @/p12, time-stamped by http://127.0.0.1:9/tsa$|STATION_SIGN_PKCS12=@/p12 STATION_SIGN_PASSWORD_FILE=@/password STATION_TIMESTAMP_URL=http://127.0.0.1:9/tsa
0|^the certificate @/cert and the key @/key$|STATION_SIGN_CERT=@/cert STATION_SIGN_KEY=@/key STATION_SIGN_PASSWORD=secret
0|^the key pkcs11:token=t;object=k through @/module, certificate @/cert$|STATION_SIGN_PKCS11_MODULE=@/module STATION_SIGN_PKCS11_KEY=pkcs11:token=t;object=k STATION_SIGN_CERT=@/cert
1|nothing|STATION_ABOUT_URL=https://example.test/
2|holds the certificate and the key: give no other|STATION_SIGN_PKCS12=@/p12 STATION_SIGN_KEY=@/key
2|go together: give both|STATION_SIGN_CERT=@/cert
2|go together: give both|STATION_SIGN_KEY=@/key
2|needs both its module and its key's URI|STATION_SIGN_PKCS11_MODULE=@/module STATION_SIGN_CERT=@/cert
2|needs its certificate|STATION_SIGN_PKCS11_MODULE=@/module STATION_SIGN_PKCS11_KEY=pkcs11:object=k
2|takes no key file|STATION_SIGN_PKCS11_MODULE=@/module STATION_SIGN_PKCS11_KEY=pkcs11:object=k STATION_SIGN_CERT=@/cert STATION_SIGN_KEY=@/key
2|the PKCS#12 file @/absent is not a file that can be read|STATION_SIGN_PKCS12=@/absent
2|the key @/absent is not a file that can be read|STATION_SIGN_CERT=@/cert STATION_SIGN_KEY=@/absent
2|the password file @/absent is not a file that can be read|STATION_SIGN_PKCS12=@/p12 STATION_SIGN_PASSWORD_FILE=@/absent
2|the password is given twice|STATION_SIGN_PKCS12=@/p12 STATION_SIGN_PASSWORD_FILE=@/password STATION_SIGN_PASSWORD=secret
2|a password or a time-stamp server is given, but no key|STATION_SIGN_PASSWORD=secret
2|a password or a time-stamp server is given, but no key|STATION_TIMESTAMP_URL=http://127.0.0.1:9/tsa
2|not an http\(s\) URL for the time-stamp server|STATION_SIGN_PKCS12=@/p12 STATION_TIMESTAMP_URL=ftp://127.0.0.1/tsa
2|not an http\(s\) URL for the publisher's page|STATION_SIGN_PKCS12=@/p12 STATION_ABOUT_URL=https://example.test/a$(b)
CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
