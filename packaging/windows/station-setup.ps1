# Provisions this PC as a station, once, as administrator, after the
# station's installer and Firebird 3's (server, with its client): the scan
# database beside the program with the reader's table, a Firebird login for
# the station that may only read the scans and mark them handled, and that
# login in the system environment (ISC_USER, ISC_PASSWORD), where the
# station, like Firebird's own tools, reads it. Running it again changes only
# what is missing; -RotatePassword gives the station a new password.
#
# The Firebird administrator's login comes from ISC_USER/ISC_PASSWORD when
# set, else it is asked for. No password ever appears on a command line:
# isql gets the login in its environment and every password it sends travels
# in the SQL on its standard input.
#
#   powershell -ExecutionPolicy Bypass -File "C:\Program Files\RFID Scan Autobus\station-setup.ps1"
param([switch]$RotatePassword)
$ErrorActionPreference = 'Stop'

$stationUser = 'RFID_STATION'
$server = '127.0.0.1/3050'
$database = Join-Path $PSScriptRoot 'RFID-SCAN-AUTOBUS.FDB'
$schema = Join-Path $PSScriptRoot 'tscansioni.sql'

$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    throw 'Run it as administrator.'
}

# Firebird's installer records where it put the server and its tools.
$instances = 'HKLM:\SOFTWARE\Firebird Project\Firebird Server\Instances'
$firebird = (Get-ItemProperty -Path $instances -ErrorAction SilentlyContinue).DefaultInstance
if (-not $firebird) { throw 'Firebird 3 is not installed (no DefaultInstance under ' + $instances + ').' }
$isql = Join-Path $firebird 'isql.exe'

$adminUser = if ($env:ISC_USER) { $env:ISC_USER } else { 'SYSDBA' }
$adminPassword = $env:ISC_PASSWORD
if (-not $adminPassword) {
    $secure = Read-Host -AsSecureString "Password of the Firebird user $adminUser"
    $adminPassword = [Runtime.InteropServices.Marshal]::PtrToStringAuto(
        [Runtime.InteropServices.Marshal]::SecureStringToBSTR($secure))
}

# Runs SQL through isql as the given user; its output, or an error.
function Invoke-Isql([string]$user, [string]$password, [string]$sql) {
    $saved = $env:ISC_USER, $env:ISC_PASSWORD
    $env:ISC_USER = $user; $env:ISC_PASSWORD = $password
    try {
        $out = $sql | & $isql -q -b 2>&1 | Out-String
        if ($LASTEXITCODE -ne 0) { throw $out }
        return $out
    } finally {
        $env:ISC_USER, $env:ISC_PASSWORD = $saved
    }
}
function Invoke-Admin([string]$sql) {
    Invoke-Isql $adminUser $adminPassword ("SET HEADING OFF;`nCONNECT '${server}:$database';`n" + $sql)
}

if (-not (Test-Path $database)) {
    $ddl = Get-Content -Raw $schema
    Invoke-Isql $adminUser $adminPassword ("SET NAMES UTF8;`nCREATE DATABASE '${server}:$database';`n$ddl`nCOMMIT;`n") | Out-Null
    Write-Output "Created $database with the table TSCANSIONI."
}

$exists = (Invoke-Admin "SELECT COUNT(*) FROM SEC`$USERS WHERE SEC`$USER_NAME = '$stationUser';").Trim() -eq '1'
$current = [Environment]::GetEnvironmentVariable('ISC_PASSWORD', 'Machine')
$works = $false
if ($exists -and $current -and -not $RotatePassword) {
    try { Invoke-Isql $stationUser $current "CONNECT '${server}:$database';`nSELECT 1 FROM RDB`$DATABASE;`n" | Out-Null; $works = $true } catch { }
}
if (-not $works) {
    # 24 characters from the system's cryptographic generator.
    $alphabet = [char[]]'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789'
    $bytes = New-Object byte[] 24
    [Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($bytes)
    $password = -join ($bytes | ForEach-Object { $alphabet[$_ % $alphabet.Length] })
    $verb = if ($exists) { 'ALTER' } else { 'CREATE' }
    Invoke-Admin "$verb USER $stationUser PASSWORD '$password';`nCOMMIT;`n" | Out-Null
    [Environment]::SetEnvironmentVariable('ISC_USER', $stationUser, 'Machine')
    [Environment]::SetEnvironmentVariable('ISC_PASSWORD', $password, 'Machine')
    Write-Output "$verb USER $stationUser done; its login is in the system environment (ISC_USER, ISC_PASSWORD)."
}

# Read the scans, set their state; nothing else. Whatever else this user had
# been granted in this database goes (a user with no rights has none to lose).
try { Invoke-Admin "REVOKE ALL ON ALL FROM USER $stationUser;`nCOMMIT;`n" | Out-Null } catch { }
Invoke-Admin ("GRANT SELECT ON TSCANSIONI TO USER $stationUser;`n" +
              "GRANT UPDATE (STATO) ON TSCANSIONI TO USER $stationUser;`nCOMMIT;`n") | Out-Null
Write-Output "$stationUser may read TSCANSIONI and update its column STATO, and nothing else."
Write-Output 'Operators log off and on again so that their session sees the login.'
