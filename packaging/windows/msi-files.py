#!/usr/bin/env python3
"""Lists a staged folder as the station MSI's files: one component per file,
under the program's folder, with its subfolders.

    msi-files.py STAGE > files.wxs

Whatever the stage holds is installed, so that a file added to it in a later
version is also removed by that version's uninstall. Identifiers are the
file's path made into an identifier (the package's own definitions name
station.exe by it), and each component's GUID is derived from the file's path
alone: the same file keeps its component from one version to the next, as
the installer's component rules want.
"""
import hashlib
import os
import re
import sys
import uuid
from xml.sax.saxutils import quoteattr

# Any fixed namespace will do; it only has to stay the same.
NAMESPACE = uuid.UUID("BA489408-BA53-416F-AB4B-3846C3985B90")
MAX_ID = 72  # the longest identifier a table's key may be


def identifier(prefix, relative):
    text = prefix + re.sub(r"[^A-Za-z0-9_.]", "_", relative)
    if len(text) > MAX_ID:
        digest = hashlib.sha1(relative.encode()).hexdigest()[:12]
        text = text[: MAX_ID - 13] + "_" + digest
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: msi-files.py STAGE")
    stage = os.path.abspath(sys.argv[1])
    files, folders = [], set()
    for top, dirs, names in os.walk(stage):
        dirs.sort()
        for name in sorted(names):
            relative = os.path.relpath(os.path.join(top, name), stage).replace(os.sep, "/")
            files.append(relative)
    if not files:
        sys.exit(f"msi-files.py: {stage} is empty")

    ids, seen = {}, {}
    for relative in files:
        # A file's identifier starts with a letter: "_" covers names that
        # start with a digit; components and files have tables of their own.
        key = identifier("_" if relative[0].isdigit() else "", relative)
        other = seen.setdefault(key.lower(), relative)
        if other != relative:
            sys.exit(f"msi-files.py: {other} and {relative} make the same identifier {key}")
        ids[relative] = key
        parts = relative.split("/")[:-1]
        for n in range(1, len(parts) + 1):
            folders.add("/".join(parts[:n]))

    out = ['<?xml version="1.0" encoding="utf-8"?>',
           "<!-- Made by packaging/windows/msi-files.py from the staged folder. -->",
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
           "  <Fragment>",
           '    <DirectoryRef Id="INSTALLFOLDER">']

    def emit(folder, depth):
        pad = "  " * depth
        for relative in files:
            if "/".join(relative.split("/")[:-1]) != folder:
                continue
            guid = str(uuid.uuid5(NAMESPACE, "file:" + relative.lower())).upper()
            source = quoteattr("$(var.Stage)/" + relative)
            out.append(f'{pad}<Component Id="{ids[relative]}" Guid="{guid}" Win64="yes">')
            out.append(f'{pad}  <File Id="{ids[relative]}" Source={source} KeyPath="yes"/>')
            out.append(f"{pad}</Component>")
        for sub in sorted(f for f in folders if "/".join(f.split("/")[:-1]) == folder):
            name = quoteattr(sub.split("/")[-1])
            out.append(f'{pad}<Directory Id="{identifier("dir.", sub)}" Name={name}>')
            emit(sub, depth + 1)
            out.append(f"{pad}</Directory>")

    emit("", 3)
    out.append("    </DirectoryRef>")
    out.append('    <ComponentGroup Id="StationFiles">')
    out.extend(f'      <ComponentRef Id="{ids[relative]}"/>' for relative in files)
    out.append("    </ComponentGroup>")
    out.append("  </Fragment>")
    out.append("</Wix>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
