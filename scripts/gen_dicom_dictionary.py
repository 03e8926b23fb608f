#!/usr/bin/env python3
"""Writes imagecore/io/dicom_dictionary_table.cpp, the DICOM data dictionary the tag list and the
DICOM reader share, from the dictionaries Debian ships.

Sources (Debian packages, read as text; nothing is imported or run):
  - libdcmtk17: /usr/share/libdcmtk17/dicom.dic, the standard's data dictionary (PS3.6) with the
    command elements (PS3.7) in text form: tag, VR, keyword, VM, version. It gives the rows, their
    VRs and the retired flag. Copyright 1994-2022 OFFIS e.V., distributed under the OFFIS licence
    (BSD-style: redistribution with the copyright notice and disclaimer; see
    /usr/share/doc/libdcmtk17/copyright). The table keeps facts of the public standard only.
  - python3-pydicom: pydicom/_dicom_dict.py, generated from the same standard (Expat licence,
    copyright 2008-2018 Darcy Mason and pydicom contributors). dicom.dic holds keywords
    ("PatientName"); the names the standard prints ("Patient's Name") are taken from here, matched
    by keyword. The few keywords it lacks (newer than its edition) are split into words.

Rules:
  - Private rows (odd groups, with or without creator) and the illegal rows of groups 0001-0007
    are left out: private elements have no name here.
  - Rows with a range in the tag ("6000-60FF", "0020,3100-31FF") become range rows, searched after
    the exact table; a range holds even numbers only unless it says -o- (odd) or -u- (both).
  - The generic group length (gggg,0000) becomes a range row over the even groups; exact rows
    such as (0002,0000) win over it.
  - VRs: dcmtk's "na" (items and delimiters) becomes "!!", its context-dependent marks ("xs" US or
    SS, "ox" OB or OW, "lt" US, SS or OW, "px" pixel data) become "xs", and "up" (an offset) "UL".
  - (0000,0000) keeps the name "Group Length" that the command set has always shown for it.

Usage: scripts/gen_dicom_dictionary.py [dicom.dic] [_dicom_dict.py] > imagecore/io/dicom_dictionary_table.cpp
"""

import ast
import re
import sys

DIC = "/usr/share/libdcmtk17/dicom.dic"
PYDICOM = "/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py"

VR_MAP = {"na": "!!", "xs": "xs", "ox": "xs", "lt": "xs", "px": "xs", "up": "UL"}
NAME_OVERRIDES = {(0x0000, 0x0000): "Group Length"}
# Words written short in the names we show.
SHORT_WORDS = {"Specification": "Spec."}
SMALL_WORDS = {"Of", "Per", "In", "And", "Or", "To", "For", "The", "By", "At", "From", "On", "With", "A"}

PARITY = {"": 0, "o": 1, "u": 2}  # even only, odd only, both


def load_names(path):
    """Keyword -> name from pydicom's dictionary module, parsed as a literal."""
    tree = ast.parse(open(path, encoding="utf-8").read())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.AnnAssign) and node.target.id in ("DicomDictionary", "RepeatersDictionary"):
            for _vr, _vm, name, _retired, keyword in ast.literal_eval(node.value).values():
                if keyword:
                    names.setdefault(keyword, name)
    return names


def split_keyword(keyword):
    words = re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|[0-9]+", keyword)
    return " ".join(w.lower() if i and w in SMALL_WORDS else w for i, w in enumerate(words))


def parse_part(text):
    """'6000-60FF' or '0009-o-FFFF' or '0028' -> (first, last, parity)."""
    m = re.fullmatch(r"([0-9A-Fa-f]{4})(?:-(?:([ou])-)?([0-9A-Fa-f]{4}))?", text)
    if not m:
        raise ValueError("bad tag part " + text)
    first = int(m.group(1), 16)
    last = int(m.group(3), 16) if m.group(3) else first
    return first, last, PARITY[m.group(2) or ""]


def c_string(s):
    if any(ord(c) > 126 or ord(c) < 32 for c in s):
        raise ValueError("name outside printable ASCII: " + s)
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    dic = sys.argv[1] if len(sys.argv) > 1 else DIC
    names = load_names(sys.argv[2] if len(sys.argv) > 2 else PYDICOM)
    exact, ranges = {}, {}
    for line in open(dic, encoding="latin-1"):
        if line.startswith("#") or not line.strip():
            continue
        tag, vr, keyword, _vm, version = line.rstrip("\n").split("\t")
        if version in ("PRIVATE", "ILLEGAL"):
            continue
        g, e = tag.strip("()").split(",")
        gf, gl, gp = parse_part(g)
        ef, el, ep = parse_part(e)
        retired = keyword.startswith("RETIRED_") or version.endswith("/retired")
        keyword = keyword.removeprefix("RETIRED_")
        if version == "GENERIC":  # (gggg,0000) of every group: the even ones only
            name, gp = "Group Length", 0
        else:
            name = names.get(keyword) or split_keyword(keyword)
            name = " ".join(SHORT_WORDS.get(w, w) for w in name.split(" "))
        row = (VR_MAP.get(vr, vr), retired, name)
        if len(row[0]) != 2:
            raise ValueError("bad VR " + vr)
        if gf == gl and ef == el:
            if gf & 1:
                raise ValueError("odd group in the public rows: " + tag)
            exact[(gf, ef)] = row  # later rows override earlier ones, as the file says
        else:
            ranges[(gf, gl, gp, ef, el, ep)] = row
    for key, name in NAME_OVERRIDES.items():
        vr, retired, _ = exact[key]
        exact[key] = (vr, retired, name)

    out = sys.stdout
    out.write("// Generated by scripts/gen_dicom_dictionary.py from dcmtk's dicom.dic (the DICOM data\n"
              "// dictionary, OFFIS licence) with the names of pydicom's dictionary. Do not edit: run the\n"
              "// script again.\n")
    out.write('#include "imagecore/io/dicom_dictionary.h"\n\nnamespace pav {\n\nnamespace {\n\n')
    out.write("constexpr TPxDICOMDictEntry kRows[] = {\n")
    for (g, e), (vr, retired, name) in sorted(exact.items()):
        out.write(f'    {{0x{g:04X}, 0x{e:04X}, "{vr}", {"true" if retired else "false"}, {c_string(name)}}},\n')
    out.write("};\n\n")
    out.write("constexpr TPxDICOMDictRange kRanges[] = {\n")
    for (gf, gl, gp, ef, el, ep), (vr, retired, name) in sorted(ranges.items()):
        out.write(f"    {{0x{gf:04X}, 0x{gl:04X}, {gp}, 0x{ef:04X}, 0x{el:04X}, {ep}, "
                  f'{{0x{gf:04X}, 0x{ef:04X}, "{vr}", {"true" if retired else "false"}, {c_string(name)}}}}},\n')
    out.write("};\n\n}  // namespace\n\n")
    out.write("std::span<const TPxDICOMDictEntry> PxDICOMDictionary() { return kRows; }\n")
    out.write("std::span<const TPxDICOMDictRange> PxDICOMDictionaryRanges() { return kRanges; }\n\n")
    out.write("}  // namespace pav\n")


if __name__ == "__main__":
    main()
