#!/usr/bin/env python3
"""Writes the G.722.1 decoder's constant tables as C++ source.

usage: scripts/g7221-tables.py TABLE_DIR [OUT_DIR]

TABLE_DIR holds the numeric tables of the ITU-T G.722.1 fixed-point reference
as plain text, one file per table ("# name: N  type: T  dims: AxB" and then
the values in row-major order). OUT_DIR defaults to audiocodec/Src/g7221.
The output is committed; run this again only when the tables change.
"""
import os
import sys

# (file, C++ name, what it is) for every table the decoder reads.
TABLES = [
    ("rmlt_to_samples_window", "kSynthesisWindow320", "synthesis window of the 320-sample transform"),
    ("max_rmlt_to_samples_window", "kSynthesisWindow640", "synthesis window of the 640-sample transform"),
    ("dct_core_s", "kDctCore", "10-point DCT-IV core of the synthesis transform"),
    ("s_cos_msin_2", "kRotation2", "rotation butterflies (cosine, minus sine), first stage"),
    ("s_cos_msin_4", "kRotation4", "rotation butterflies, second stage"),
    ("s_cos_msin_8", "kRotation8", "rotation butterflies, third stage"),
    ("s_cos_msin_16", "kRotation16", "rotation butterflies, fourth stage"),
    ("s_cos_msin_32", "kRotation32", "rotation butterflies, fifth stage"),
    ("s_cos_msin_64", "kRotation64", "rotation butterflies, sixth stage (640 samples only)"),
    ("syn_bias_7khz", "kSynthesisBias320", "added to the 320-sample transform's output"),
    ("dither", "kDither320", "added in the first butterfly stage, 320 samples"),
    ("max_dither", "kDither640", "added in the first butterfly stage, 640 samples"),
    ("int_region_standard_deviation_table", "kRegionStdDev", "region scale by power index + 24"),
    ("vector_dimension", "kVectorDimension", "coefficients per vector, by category"),
    ("number_of_vectors", "kVectorCount", "vectors per region, by category"),
    ("max_bin", "kMaxBin", "largest quantiser index, by category"),
    ("max_bin_plus_one_inverse", "kMaxBinPlusOneInverse", "1 / (largest index + 1) in Q15, by category"),
    ("expected_bits_table", "kExpectedBits", "bits a region is expected to cost, by category"),
    ("mlt_quant_centroid", "kCentroid", "reconstruction level by category and index"),
    ("noise_fill_factor", "kNoiseFillFactor", "noise level of categories 5, 6 and 7"),
    ("differential_region_power_decoder_tree", "kPowerTree", "power difference code tree per region"),
    ("mlt_decoder_tree_category_0", "kVectorTree0", "vector code tree, category 0"),
    ("mlt_decoder_tree_category_1", "kVectorTree1", "vector code tree, category 1"),
    ("mlt_decoder_tree_category_2", "kVectorTree2", "vector code tree, category 2"),
    ("mlt_decoder_tree_category_3", "kVectorTree3", "vector code tree, category 3"),
    ("mlt_decoder_tree_category_4", "kVectorTree4", "vector code tree, category 4"),
    ("mlt_decoder_tree_category_5", "kVectorTree5", "vector code tree, category 5"),
    ("mlt_decoder_tree_category_6", "kVectorTree6", "vector code tree, category 6"),
]

CTYPES = {"int16": "int16_t", "uint16": "uint16_t"}


def read_table(path):
    with open(path, encoding="ascii") as f:
        header = f.readline().split()
        fields = {k.rstrip(":"): v for k, v in zip(header[1::2], header[2::2])}
        dims = [int(d) for d in fields["dims"].split("x")]
        rows = [[int(v) for v in line.split()] for line in f if line.strip()]
    values = [v for row in rows for v in row]
    count = 1
    for d in dims:
        count *= d
    if len(values) != count:
        sys.exit("%s: %d values for dims %s" % (path, len(values), fields["dims"]))
    limits = (-32768, 32767) if fields["type"] == "int16" else (0, 65535)
    if any(v < limits[0] or v > limits[1] for v in values):
        sys.exit("%s: a value outside %s" % (path, fields["type"]))
    if "decoder_tree" in path:
        # [node][bit]: a positive entry names another node of the same tree,
        # so a walk of a well-formed tree never leaves it.
        nodes = dims[-2]
        if any(v >= nodes for v in values):
            sys.exit("%s: an entry names a node outside the tree" % path)
    return CTYPES[fields["type"]], dims, values


def dims_text(dims):
    return "".join("[%d]" % d for d in dims)


def body(dims, values, indent=4):
    inner = dims[-1]
    lines = []
    per_line = inner if inner <= 16 else 16
    if len(dims) == 1:
        for i in range(0, len(values), per_line):
            lines.append(" " * indent + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
        return "\n".join(lines)
    step = len(values) // dims[0]
    if len(dims) == 2 and step <= 4:
        # Short rows (pairs): six to a line.
        rows = ["{" + ", ".join(str(v) for v in values[i * step:(i + 1) * step]) + "}," for i in range(dims[0])]
        for i in range(0, len(rows), 6):
            lines.append(" " * indent + " ".join(rows[i:i + 6]))
        return "\n".join(lines)
    for i in range(dims[0]):
        part = values[i * step:(i + 1) * step]
        if len(dims) == 2 and len(part) <= 16:
            lines.append(" " * indent + "{" + ", ".join(str(v) for v in part) + "},")
        else:
            lines.append(" " * indent + "{")
            lines.append(body(dims[1:], part, indent + 4))
            lines.append(" " * indent + "},")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    src = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "audiocodec", "Src", "g7221")
    banner = "// Written by scripts/g7221-tables.py from the G.722.1 fixed-point reference\n// tables; do not edit.\n"
    header = [banner + "#pragma once\n", "#include <cstdint>\n", "namespace Tavemo {\nnamespace AudioCodec {\nnamespace G7221 {\n"]
    source = [banner + "#include \"g7221/G7221Tables.h\"\n", "namespace Tavemo {\nnamespace AudioCodec {\nnamespace G7221 {\n"]
    for name, cname, what in TABLES:
        ctype, dims, values = read_table(os.path.join(src, name + ".txt"))
        header.append("// %s\nextern const %s %s%s;" % (what, ctype, cname, dims_text(dims)))
        source.append("const %s %s%s = {\n%s\n};\n" % (ctype, cname, dims_text(dims), body(dims, values)))
    tail = "}  // namespace G7221\n}  // namespace AudioCodec\n}  // namespace Tavemo\n"
    with open(os.path.join(out, "G7221Tables.h"), "w", encoding="ascii") as f:
        f.write("\n".join(header) + "\n\n" + tail)
    with open(os.path.join(out, "G7221Tables.cpp"), "w", encoding="ascii") as f:
        f.write("\n".join(source) + tail)


if __name__ == "__main__":
    main()
