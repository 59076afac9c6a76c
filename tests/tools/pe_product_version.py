#!/usr/bin/env python3
"""Prints the ProductVersion of PE files, read independently of upkit.

For each FILE, one line "FILE<TAB>RESULT", where RESULT is the version text,
"-" when the file has no version resource, translation or ProductVersion,
or "!" when the file is not a readable PE image.

The version resource is the RT_VERSION resource with id 1, in the first of
these languages the file has: 0x0000, 0x0411, 0x0011, 0x0400, 0x0409, else
the lowest. The text is taken from the string table named by the first entry
of \\VarFileInfo\\Translation (language, then code page, as eight lower-case
hex digits), matched without regard to case.
"""

import struct
import sys

RT_VERSION = 16
LANGUAGE_ORDER = (0x0000, 0x0411, 0x0011, 0x0400, 0x0409)


class NotPe(Exception):
    pass


def u16(data, at):
    if at < 0 or at + 2 > len(data):
        raise NotPe("read past end")
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    if at < 0 or at + 4 > len(data):
        raise NotPe("read past end")
    return struct.unpack_from("<I", data, at)[0]


def sections(data):
    if len(data) < 64 or data[:2] != b"MZ":
        raise NotPe("no MZ")
    pe = u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPe("no PE signature")
    count = u16(data, pe + 6)
    optional_size = u16(data, pe + 20)
    optional = pe + 24
    magic = u16(data, optional)
    if magic == 0x10B:
        directories = optional + 96
    elif magic == 0x20B:
        directories = optional + 112
    else:
        raise NotPe("unknown optional header")
    directory_count = u32(data, directories - 4)
    resource_rva = u32(data, directories + 16) if directory_count > 2 else 0
    table = optional + optional_size
    result = []
    for i in range(count):
        at = table + 40 * i
        virtual_size = u32(data, at + 8)
        rva = u32(data, at + 12)
        raw_size = u32(data, at + 16)
        raw_offset = u32(data, at + 20)
        result.append((rva, virtual_size or raw_size, raw_offset, raw_size))
    return resource_rva, result


def rva_to_offset(rva, section_list, length):
    for start, size, raw, raw_size in section_list:
        if start <= rva and rva + length <= start + min(size, raw_size):
            return raw + (rva - start)
    raise NotPe("rva outside sections")


def directory_entries(data, base, offset):
    named = u16(data, base + offset + 12)
    ids = u16(data, base + offset + 14)
    for i in range(named + ids):
        at = base + offset + 16 + 8 * i
        yield u32(data, at), u32(data, at + 4)


def version_resource(data):
    resource_rva, section_list = sections(data)
    if not resource_rva:
        return None
    base = rva_to_offset(resource_rva, section_list, 16)
    for type_id, type_target in directory_entries(data, base, 0):
        if type_id != RT_VERSION or not type_target & 0x80000000:
            continue
        for name_id, name_target in directory_entries(data, base, type_target & 0x7FFFFFFF):
            if name_id != 1 or not name_target & 0x80000000:
                continue
            languages = {}
            for language, entry in directory_entries(data, base, name_target & 0x7FFFFFFF):
                rva = u32(data, base + entry)
                size = u32(data, base + entry + 4)
                languages[language] = (rva, size)
            if not languages:
                return None
            chosen = next((l for l in LANGUAGE_ORDER if l in languages), min(languages))
            rva, size = languages[chosen]
            offset = rva_to_offset(rva, section_list, size)
            return data[offset:offset + size]
    return None


def parse_block(data, start, limit):
    """Returns (key, is_text, value bytes, children, end) of the block at start."""
    length = u16(data, start)
    if length < 6 or start + length > limit:
        raise NotPe("bad block length")
    end = start + length
    value_length = u16(data, start + 2)
    is_text = u16(data, start + 4) == 1
    at = start + 6
    key = []
    while True:
        if at + 2 > end:
            raise NotPe("key runs past block")
        c = u16(data, at)
        at += 2
        if c == 0:
            break
        key.append(c)
    key = "".join(chr(c) for c in key)
    at = (at + 3) & ~3
    value_bytes = value_length * 2 if is_text else value_length
    value = data[at:min(at + value_bytes, end)]
    at = min(at + value_bytes, end)
    children = []
    while True:
        at = (at + 3) & ~3
        if end - at < 6 or (data[at] == 0 and data[at + 1] == 0):
            break
        child = parse_block(data, at, end)
        children.append(child)
        at = child[4]
    return key, is_text, value, children, end


def find_child(block, key):
    for child in block[3]:
        if child[0].upper() == key.upper():
            return child
    return None


def utf16_text(value):
    text = value[:len(value) // 2 * 2].decode("utf-16-le", errors="replace")
    return text.split("\0", 1)[0]


def product_version(path):
    with open(path, "rb") as f:
        data = f.read()
    resource = version_resource(data)
    if resource is None:
        return "-"
    root = parse_block(resource, 0, len(resource))
    variables = find_child(root, "VarFileInfo")
    translation = find_child(variables, "Translation") if variables else None
    if translation is None or len(translation[2]) < 4:
        return "-"
    language, code_page = struct.unpack_from("<HH", translation[2], 0)
    strings = find_child(root, "StringFileInfo")
    table = find_child(strings, "%04x%04x" % (language, code_page)) if strings else None
    entry = find_child(table, "ProductVersion") if table else None
    if entry is None:
        return "-"
    return utf16_text(entry[2])


def main(paths):
    for path in paths:
        try:
            result = product_version(path)
        except (NotPe, OSError, struct.error):
            result = "!"
        print("%s\t%s" % (path, result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
