#!/usr/bin/env python3
"""Checks an MSI against those of Windows Installer's standard validation
rules (the ICEs named below) that can be checked from its tables with
msiinfo; wixl writes no validation table and Windows' own validator does not
run here. Exits 1, listing every fault, when one fails.

    msi-check.py PACKAGE.msi [--folder-lock ACTION]

With --folder-lock, also the station's own rule for the action that makes
the program's folder the administrators' (named ACTION; its data gathered by
ACTIONData): a DLL action from the Binary table, deferred and not
impersonated (so that it runs as SYSTEM), in the script after
InstallInitialize and before the first standard action that makes a folder
or puts a file; its data action immediate and before RemoveExistingProducts,
so that a refused folder leaves an older version installed.

Left out on purpose: ICE38 and ICE43, which concern components installed
into a user's profile (a per-machine package has none), and the file
versions that wixl leaves empty (the package removes its older version whole
before it installs, so no file is kept or replaced by version).
"""
import os
import re
import subprocess
import sys
import tempfile

STANDARD_ACTIONS = set("""
AllocateRegistrySpace AppSearch BindImage CCPSearch CostFinalize CostInitialize CreateFolders
CreateShortcuts DeleteServices DisableRollback DuplicateFiles ExecuteAction FileCost
FindRelatedProducts ForceReboot InstallAdminPackage InstallExecute InstallExecuteAgain InstallFiles
InstallFinalize InstallInitialize InstallODBC InstallServices InstallValidate IsolateComponents
LaunchConditions MigrateFeatureStates MoveFiles MsiConfigureServices MsiPublishAssemblies
MsiUnpublishAssemblies PatchFiles ProcessComponents PublishComponents PublishFeatures PublishProduct
RegisterClassInfo RegisterComPlus RegisterExtensionInfo RegisterFonts RegisterMIMEInfo RegisterProduct
RegisterProgIdInfo RegisterTypeLibraries RegisterUser RemoveDuplicateFiles RemoveEnvironmentStrings
RemoveExistingProducts RemoveFiles RemoveFolders RemoveIniValues RemoveODBC RemoveRegistryValues
RemoveShortcuts ResolveSource RMCCPSearch ScheduleReboot SelfRegModules SelfUnregModules
SetODBCFolders StartServices StopServices UnpublishComponents UnpublishFeatures UnregisterClassInfo
UnregisterComPlus UnregisterExtensionInfo UnregisterFonts UnregisterMIMEInfo UnregisterProgIdInfo
UnregisterTypeLibraries ValidateProductID WriteEnvironmentStrings WriteIniValues WriteRegistryValues
""".split())
SEQUENCES = ("InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
             "AdminUISequence", "AdvtExecuteSequence")
DEFERRED = 0x400
NO_IMPERSONATE = 0x800
ROLLBACK, COMMIT = 0x100, 0x200
DLL_FROM_BINARY = 0x01  # the type's low six bits: a DLL, kept in the Binary table
# The standard actions that make a folder or put a file into one.
TOUCHING_FILES = ("CreateFolders", "InstallFiles", "DuplicateFiles", "MoveFiles", "PatchFiles", "InstallODBC",
                  "CreateShortcuts", "SelfRegModules")
REGISTRY_KEYPATH = 0x4
SIXTY_FOUR_BIT = 0x100
HKCU = "1"

USAGE = "usage: msi-check.py PACKAGE.msi [--folder-lock ACTION]"
arguments = sys.argv[1:]
folder_lock = None
if len(arguments) == 3 and arguments[1] == "--folder-lock":
    folder_lock = arguments.pop()
    arguments.pop()
package = os.path.abspath(arguments[0]) if len(arguments) == 1 else sys.exit(USAGE)
# msiinfo writes a table's binary columns (the icons) as files where it runs.
scratch = tempfile.TemporaryDirectory()


def msiinfo(*args):
    return subprocess.run(["msiinfo", *args, package], capture_output=True, text=True, check=True,
                          cwd=scratch.name).stdout


def msiinfo_export(table):
    out = subprocess.run(["msiinfo", "export", package, table], capture_output=True, text=True, check=True,
                         cwd=scratch.name)
    return out.stdout


tables = set(msiinfo("tables").split())


def rows(table):
    """The table's rows as lists of fields; its three header lines skipped."""
    if table not in tables:
        return []
    lines = msiinfo_export(table).splitlines()[3:]
    return [line.rstrip("\r").split("\t") for line in lines if line.strip()]


faults = []
fault = faults.append

properties = {r[0]: r[1] for r in rows("Property")}
custom = {r[0]: int(r[1]) for r in rows("CustomAction")}
components = {r[0]: r for r in rows("Component")}  # Component ComponentId Directory_ Attributes Condition KeyPath
directories = {r[0]: r for r in rows("Directory")}  # Directory Directory_Parent DefaultDir
files = {r[0]: r for r in rows("File")}
registry = {r[0]: r for r in rows("Registry")}  # Registry Root Key Name Value Component_
icons = {r[0] for r in rows("Icon")}


def under(directory, ancestor):
    while directory:
        if directory == ancestor:
            return True
        directory = directories.get(directory, [None, None])[1]
    return False


# ICE27, ICE77, ICE63: actions known, in order, each at a number of its own.
for table in SEQUENCES:
    sequence = {r[0]: int(r[2]) for r in rows(table) if r[2]}
    for action, number in sequence.items():
        if action not in STANDARD_ACTIONS and action not in custom:
            fault(f"ICE27: {table}: {action} is neither a standard nor a custom action")
        if number <= 0:
            fault(f"ICE27: {table}: {action} has no positive sequence number")
    numbers = list(sequence.values())
    for number in sorted({n for n in numbers if numbers.count(n) > 1}):
        fault(f"ICE27: {table}: several actions at {number}")
    if table != "InstallExecuteSequence":
        continue
    first, last = sequence.get("InstallInitialize"), sequence.get("InstallFinalize")
    validate = sequence.get("InstallValidate")
    if first is None or last is None or validate is None:
        fault("ICE27: InstallExecuteSequence lacks InstallValidate, InstallInitialize or InstallFinalize")
        continue
    for action, kind in custom.items():
        if action in sequence and kind & DEFERRED and not first < sequence[action] < last:
            fault(f"ICE77: deferred {action} at {sequence[action]} lies outside InstallInitialize..InstallFinalize")
    remove = sequence.get("RemoveExistingProducts")
    if remove is not None:
        execute = sequence.get("InstallExecute")
        if not (validate < remove < first or remove > last or
                (execute is not None and execute < remove < last)):
            fault(f"ICE63: RemoveExistingProducts at {remove} is in none of its allowed places")

# ICE08, ICE19, ICE21, ICE80: components unique, with a key path, in a feature,
# 64-bit under the 64-bit folders.
guids = [r[1] for r in components.values() if r[1]]
for guid in sorted({g for g in guids if guids.count(g) > 1}):
    fault(f"ICE08: component GUID {guid} is used more than once")
in_feature = {r[1] for r in rows("FeatureComponents")}
summary = msiinfo("suminfo")
template = re.search(r"Template: (.*)", summary).group(1).strip()
for name, (_, guid, directory, attributes, _, keypath) in components.items():
    attributes = int(attributes or 0)
    if not guid:
        fault(f"ICE08: component {name} has no GUID and could never be removed")
    if directory not in directories:
        fault(f"ICE03: component {name}: no directory {directory}")
    if not keypath:
        fault(f"ICE19: component {name} has no key path")
    elif attributes & REGISTRY_KEYPATH and keypath not in registry:
        fault(f"ICE19: component {name}: no registry entry {keypath} for its key path")
    elif not attributes & REGISTRY_KEYPATH and keypath not in files:
        fault(f"ICE19: component {name}: no file {keypath} for its key path")
    if name not in in_feature:
        fault(f"ICE21: component {name} belongs to no feature")
    if template.startswith("x64") and under(directory, "ProgramFiles64Folder") and not attributes & SIXTY_FOUR_BIT:
        fault(f"ICE80: component {name} under ProgramFiles64Folder is not marked 64-bit")
    if not template.startswith("x64") and attributes & SIXTY_FOUR_BIT:
        fault(f"ICE80: the 32-bit package has a 64-bit component {name}")
if template.startswith("x64") and int(re.search(r"Version: (\d+)", summary).group(1)) < 200:
    fault("ICE80: a 64-bit package needs InstallerVersion 200 or later")

# ICE57: a per-machine package keeps nothing per user.
if properties.get("ALLUSERS") == "1":
    for name, r in components.items():
        key = registry.get(r[5])
        if int(r[3] or 0) & REGISTRY_KEYPATH and key and key[1] == HKCU:
            fault(f"ICE57: per-machine package, but component {name} has a per-user key path")

# ICE16, ICE24: the product's own properties.
for needed in ("ProductCode", "ProductVersion", "ProductName", "Manufacturer", "ProductLanguage", "UpgradeCode"):
    if not properties.get(needed):
        fault(f"ICE24: property {needed} is missing")
if len(properties.get("ProductName", "")) > 63:
    fault("ICE16: ProductName is longer than 63 characters")
version = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)(?:\.\d+)?", properties.get("ProductVersion", ""))
if not version or int(version[1]) > 255 or int(version[2]) > 255 or int(version[3]) > 65535:
    fault(f"ICE24: ProductVersion {properties.get('ProductVersion')!r} is not a.b.c with a, b < 256 and c < 65536")
for guid_property in ("ProductCode", "UpgradeCode"):
    if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", properties.get(guid_property, "")):
        fault(f"ICE24: {guid_property} is not a GUID in upper case with braces")

# ICE61: the properties that the search for other versions sets reach the
# installing service.
secure = set(properties.get("SecureCustomProperties", "").split(";"))
for r in rows("Upgrade"):  # UpgradeCode VersionMin VersionMax Language Attributes Remove ActionProperty
    if r[6] not in secure or r[6] != r[6].upper():
        fault(f"ICE61: {r[6]} of the Upgrade table is not a public property in SecureCustomProperties")

# ICE36, ICE64: icons and shortcuts.
if properties.get("ARPPRODUCTICON") and properties["ARPPRODUCTICON"] not in icons:
    fault(f"ICE36: ARPPRODUCTICON {properties['ARPPRODUCTICON']} is not in the Icon table")
removed_folders = {(r[1], r[3]) for r in rows("RemoveFile") if not r[2]}  # Component_, DirProperty
for r in rows("Shortcut"):  # Shortcut Directory_ Name Component_ Target Arguments Description Hotkey Icon_
    if len(r) > 8 and r[8] and r[8] not in icons:
        fault(f"ICE36: shortcut {r[0]}: icon {r[8]} is not in the Icon table")
    if under(r[1], "ProgramMenuFolder") and r[1] != "ProgramMenuFolder" and (r[3], r[1]) not in removed_folders:
        fault(f"ICE64: shortcut {r[0]}: its folder {r[1]} is never removed")

# The station's own rule: the program's folder is made and locked before
# anything goes into it.
if folder_lock:
    execute = {r[0]: int(r[2]) for r in rows("InstallExecuteSequence") if r[2]}
    kind = custom.get(folder_lock)
    if kind is None or folder_lock not in execute:
        fault(f"Station: {folder_lock} is not a custom action of the InstallExecuteSequence")
    else:
        at = execute[folder_lock]
        if kind & 0x3F != DLL_FROM_BINARY:
            fault(f"Station: {folder_lock} (type {kind}) is not a DLL action from the Binary table")
        if not kind & DEFERRED or kind & (ROLLBACK | COMMIT):
            fault(f"Station: {folder_lock} (type {kind}) is not deferred: it would not run in the script, as SYSTEM")
        if not kind & NO_IMPERSONATE:
            fault(f"Station: {folder_lock} (type {kind}) impersonates the installing user instead of running as SYSTEM")
        first = execute.get("InstallInitialize")
        if first is None or at <= first:
            fault(f"Station: {folder_lock} at {at} is not after InstallInitialize")
        for action in TOUCHING_FILES:
            if action in execute and execute[action] <= at:
                fault(f"Station: {folder_lock} at {at} comes after {action} at {execute[action]}")
        data = folder_lock + "Data"
        data_kind = custom.get(data)
        if data_kind is None or data not in execute:
            fault(f"Station: {data}, which gathers what {folder_lock} needs, is not in the InstallExecuteSequence")
        else:
            if data_kind & DEFERRED:
                fault(f"Station: {data} (type {data_kind}) is deferred: its property would be set too late")
            remove = execute.get("RemoveExistingProducts")
            if execute[data] >= at or (remove is not None and execute[data] >= remove):
                fault(f"Station: {data} at {execute[data]} is not before RemoveExistingProducts and {folder_lock}")

# Every file's sequence lies on a medium of the Media table.
last_file = max([int(r[7]) for r in files.values()] or [0])
last_medium = max([int(r[1]) for r in rows("Media")] or [0])
if last_medium < last_file:
    fault(f"Media: LastSequence {last_medium} is below the last file's sequence {last_file}")

print(f"msi-check: {package}: {len(faults)} fault(s)")
for text in faults:
    print("  " + text)
sys.exit(1 if faults else 0)
