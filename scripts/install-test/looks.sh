# shellcheck shell=bash
# What the install test's sections ask of the machine, sourced by
# scripts/test-install before them: the package as dpkg has it, the owners
# and modes of the station's paths, its two logins and what each may do, and
# its database as the administrator sees it.

# The package, as apt installs it and dpkg records it.
apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$1" 2>&1; }
installed_version() { dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2>/dev/null; }

# A path's owner, group and mode, and the station's paths as the setup
# promises them.
state() { stat -c '%U:%G %a' "$1"; }
promised_state() {
  [ "$(state "$data_dir")" = "firebird:firebird 750" ] && [ ! -L "$data_dir" ] \
    && [ "$(stat -c '%U:%G' "$database")" = firebird:firebird ] \
    && [ $((8#$(stat -c '%a' "$database") & 8#7007)) = 0 ] \
    && [ "$(state "$config_dir")" = "root:root 755" ] \
    && [ "$(state "$credentials")" = "root:$group 640" ] \
    && [ "$(state "$reader_credentials")" = "root:root 600" ]
}

# The two logins: their passwords on file, and what the server lets each do.
value_of() { sed -n "s/^$1=//p" "$2"; }
password_on_file() { value_of ISC_PASSWORD "$credentials"; }
reader_password() { value_of ISC_PASSWORD "$reader_credentials"; }
logs_in() {  # logs_in USER PASSWORD
  printf "CONNECT '%s:%s';\nSELECT 1 FROM RDB\$DATABASE;\n" "$server" "$database" \
    | ISC_USER=$1 ISC_PASSWORD=$2 isql-fb -q -b >/dev/null 2>&1
}
login_sql() {  # login_sql USER PASSWORD SQL
  printf "CONNECT '%s:%s';\n%s\n" "$server" "$database" "$3" | ISC_USER=$1 ISC_PASSWORD=$2 isql-fb -q -b 2>&1
}
# Passes when the statement is refused for want of a right.
refused_to() {
  local result
  result=$(login_sql "$@") && return 1
  grep -qE "no permission|There is no privilege" <<<"$result"
}
allowed_to() { login_sql "$@" >/dev/null; }
reader_refused() { refused_to "$reader_user" "$(reader_password)" "$1"; }
reader_allowed() { allowed_to "$reader_user" "$(reader_password)" "$1"; }

# The database as its administrator sees it: statements on standard input.
as_admin() { isql-fb -q -b 2>&1; }
admin_rows() {
  { printf "SET HEADING OFF;\nCONNECT '%s:%s';\n" "$server" "$database"; cat; } | as_admin \
    | awk 'NF { gsub(/^[ \t]+|[ \t]+$/, ""); print }'
}
grants_of() {
  admin_rows <<<"SELECT TRIM(RDB\$PRIVILEGE) || ':' || TRIM(RDB\$RELATION_NAME) || ':' || COALESCE(TRIM(RDB\$FIELD_NAME), '') FROM RDB\$USER_PRIVILEGES WHERE RDB\$USER = '$1';
SELECT 'ADMIN' FROM SEC\$USERS WHERE SEC\$USER_NAME = '$1' AND SEC\$ADMIN;" | sort | paste -sd ' '
}
count_where() {
  admin_rows <<<"SELECT COUNT(*) FROM TSCANSIONI $1;"
}
pending() { count_where "WHERE stato = 'DA_GESTIRE'"; }

# Waits up to SECONDS for COMMAND to succeed, looking every half second.
within() {
  local seconds=$1 i; shift
  for ((i = 0; i < seconds * 2; i++)); do "$@" && return 0; sleep 0.5; done
  "$@"
}
