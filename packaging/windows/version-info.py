#!/usr/bin/env python3
"""Prints the version information of a Windows program or DLL, read from its
resources as Windows reads it: one line NAME=VALUE for each text of its
first string table (FileVersion, ProductVersion, CompanyName, ...), then
the numbers of its fixed part as Fixed.FileVersion, Fixed.ProductVersion
(a.b.c.d) and Fixed.FileType (1 a program, 2 a DLL). Exits 1, saying why,
when the file has none.

    version-info.py FILE

No library of PE files is needed: the resource tree and the VS_VERSIONINFO
blocks are walked here, as the loader's documentation lays them out.
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class Fault(Exception):
    pass


def resource_section(image):
    """The resource directory's bytes and its address in memory."""
    if image[:2] != b"MZ":
        raise Fault("not a Windows program (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise Fault("not a Windows program (no PE header)")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    # Where the data directories begin: 32-bit and 64-bit headers differ.
    offsets = {0x10B: 96, 0x20B: 112}
    if magic not in offsets:
        raise Fault(f"unknown optional header {magic:#x}")
    directories = optional + offsets[magic]
    count = struct.unpack_from("<I", image, directories - 4)[0]
    if count <= 2:
        raise Fault("no resource directory")
    rva, size = struct.unpack_from("<II", image, directories + 2 * 8)
    if not rva:
        raise Fault("no resources")
    table = optional + optional_size
    for i in range(sections):
        _, virtual_size, address, raw_size, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
        if address <= rva < address + max(virtual_size, raw_size):
            return image[raw:raw + raw_size], address, rva - address
    raise Fault("the resource directory lies in no section")


def first_entry(section, at, wanted=None):
    """The offset of the entry of the directory at AT with the id WANTED (the
    first one when None), and whether it is a subdirectory."""
    named, numbered = struct.unpack_from("<HH", section, at + 12)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", section, at + 16 + 8 * i)
        if wanted is None or (not name & 0x80000000 and name == wanted):
            return target & 0x7FFFFFFF, bool(target & 0x80000000)
    return None, False


def version_resource(image):
    section, address, root = resource_section(image)
    at, is_dir = first_entry(section, root, RT_VERSION)
    if at is None:
        raise Fault("no version information among its resources")
    while is_dir:  # the resource's name, then its language
        at, is_dir = first_entry(section, at)
        if at is None:
            raise Fault("an empty directory in its version information")
    data, size = struct.unpack_from("<II", section, at)
    return section[data - address:data - address + size]


def aligned(offset):
    return (offset + 3) & ~3


def block(data, at):
    """One block of VS_VERSIONINFO: its key, its value's bytes, its children
    and the offset after it."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise Fault(f"a block of {length} bytes at {at} runs past the version information")
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = aligned(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:min(value_at + value_size, end)]
    children = []
    child = aligned(value_at + value_size)
    while child < end:
        name, content, grandchildren, after = block(data, child)
        children.append((name, content, grandchildren))
        child = aligned(after)
    return key, value, children, end


def version_info(image):
    key, fixed, children, _ = block(version_resource(image), 0)
    if key != "VS_VERSION_INFO":
        raise Fault(f"its version information begins with {key!r}")
    fields = {}
    for name, _, tables in children:
        if name == "StringFileInfo" and tables:
            for text, value, _ in tables[0][2]:
                fields[text] = value.decode("utf-16-le").rstrip("\0")
    if len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != FIXED_SIGNATURE:
        raise Fault("its version information has no fixed part")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", fixed, 8)
    file_type = struct.unpack_from("<I", fixed, 36)[0]

    def numbers(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    fields["Fixed.FileVersion"] = numbers(file_ms, file_ls)
    fields["Fixed.ProductVersion"] = numbers(product_ms, product_ls)
    fields["Fixed.FileType"] = str(file_type)
    return fields


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: version-info.py FILE")
    try:
        with open(sys.argv[1], "rb") as f:
            fields = version_info(f.read())
    except (Fault, struct.error, UnicodeDecodeError) as e:
        sys.exit(f"version-info: {sys.argv[1]}: {e}")
    for name, value in fields.items():
        print(f"{name}={value}")


main()
