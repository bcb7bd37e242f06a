#!/usr/bin/env python3
"""Reads the resources back out of the built host with wrestool and checks them: the manifest,
the version resource and the icon group with its images; and what kind of program it is.

Usage: resources_test.py kestrova.exe SOURCE_DIR
"""
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

PROGRAM = ""
SOURCE = ""
ENGLISH_US = 1033


def resource(type_id, name, language=ENGLISH_US):
    return subprocess.run(
        ["wrestool", "-x", "--raw", f"--type={type_id}", f"--name={name}",
         f"--language={language}", PROGRAM],
        check=True, capture_output=True).stdout


def listing():
    out = subprocess.run(["wrestool", "-l", PROGRAM], check=True, capture_output=True, text=True)
    return [line.split(" [")[0] for line in out.stdout.splitlines()]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def version_nodes(data, offset=0, end=None):
    """Walks one level of the version resource's tree: (key, value bytes, children, is_text)."""
    end = len(data) if end is None else end
    nodes = []
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        nodes.append((key, value, (children_at, offset + length), is_text))
        offset = (offset + length + 3) & ~3
    return nodes


class Resources(unittest.TestCase):
    def test_a_windowed_program_for_x86_64(self):
        data = read_file(PROGRAM)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(data[pe:pe + 4], b"PE\0\0")
        machine = struct.unpack_from("<H", data, pe + 4)[0]
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        subsystem, = struct.unpack_from("<H", data, optional + 68)
        self.assertEqual((machine, magic), (0x8664, 0x20B))  # x86-64, PE32+
        self.assertEqual(subsystem, 2, "not of the GUI subsystem")

    def test_nothing_else_and_all_in_english(self):
        expected = [f"--type=3 --name={n} --language=1033" for n in range(1, 7)]
        expected += ["--type=14 --name=32512 --language=1033",
                     "--type=16 --name=1 --language=1033",
                     "--type=24 --name=1 --language=1033"]
        self.assertEqual(listing(), expected)

    def test_manifest(self):
        text = resource(24, 1)
        self.assertEqual(text, read_file(f"{SOURCE}/src/main/resources/kestrova.manifest"))
        self.assertTrue(text.startswith(
            b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'))
        self.assertIn(b"<!-- Common Controls 6.0 required for TaskDialogIndirect and modern UI -->",
                      text)
        v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
        root = ET.fromstring(text)
        self.assertEqual(root.tag, v1 + "assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")
        self.assertEqual(root.find(v1 + "assemblyIdentity").attrib, {
            "version": "1.0.0.0", "processorArchitecture": "*", "name": "Kestrova",
            "type": "win32"})
        dependency = root.find(f"{v1}dependency/{v1}dependentAssembly/{v1}assemblyIdentity")
        self.assertEqual(dependency.attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df",
            "language": "*"})
        level = root.find(f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/"
                          f"{v3}requestedExecutionLevel")
        self.assertEqual(level.attrib, {"level": "requireAdministrator", "uiAccess": "false"})

    def test_version(self):
        data = resource(16, 1)
        [(key, fixed, (first, last), _)] = version_nodes(data)
        self.assertEqual(key, "VS_VERSION_INFO")
        fields = struct.unpack("<13I", fixed)
        self.assertEqual(fields[0], 0xFEEF04BD)
        file_ms, file_ls, product_ms, product_ls = fields[2:6]
        self.assertEqual((file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
                         (9, 4, 0, 0))
        self.assertEqual((product_ms, product_ls), (file_ms, file_ls))
        flags_mask, flags, os, file_type, subtype, date_ms, date_ls = fields[6:]
        self.assertEqual((flags_mask, flags, os, file_type, subtype, date_ms, date_ls),
                         (0x3F, 0, 0x40004, 1, 0, 0, 0))

        blocks = {k: (v, kids) for k, v, kids, _ in version_nodes(data, first, last)}
        self.assertEqual(list(blocks), ["StringFileInfo", "VarFileInfo"])
        [(table, _, (t_first, t_last), _)] = version_nodes(data, *blocks["StringFileInfo"][1])
        self.assertEqual(table, "000004B0")
        strings = [(k, v.decode("utf-16-le").rstrip("\0"))
                   for k, v, _, _ in version_nodes(data, t_first, t_last)]
        self.assertEqual(strings, [("CompanyName", "dalvern"), ("FileDescription", "Kestrova"),
                                   ("FileVersion", "1.0.0"), ("ProductName", "Kestrova"),
                                   ("ProductVersion", "1.0.0")])
        [(name, translation, _, _)] = version_nodes(data, *blocks["VarFileInfo"][1])
        self.assertEqual(name, "Translation")
        self.assertEqual(struct.unpack("<HH", translation), (0x0000, 0x04B0))

    def test_icon_group(self):
        group = resource(14, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, size, number = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual(number, i + 1)
            self.assertEqual((planes, bits), (1, 32))
            image = resource(3, number)
            self.assertEqual(len(image), size)
            self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
            png_width, png_height, depth, colour = struct.unpack(">IIBB", image[16:26])
            self.assertEqual((depth, colour), (8, 6), f"image {number} is not 8-bit RGBA")
            self.assertEqual((width or 256, height or 256), (png_width, png_height))
            sizes.append((width, height))
        self.assertEqual(sizes, [(32, 32), (16, 16), (24, 24), (48, 48), (64, 64), (0, 0)])
        self.assertEqual(resource(3, 6), read_file(f"{SOURCE}/ui/public/icon.png"))


if __name__ == "__main__":
    PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
