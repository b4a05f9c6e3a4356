"""Copies generated profiles into assets/profiles/<stock id>.json with the built-in
"info" block of each stock. Usage: promote_profiles.py <project folder> <stock id>..."""

import os
import sys

# stock id: name, type, support, stage, use, antihalation, target print (None: null),
# densitometer, log sensitivity density over min, reference and viewing illuminant.
INFO = {
    "fujifilm_c200": ("Fujifilm C200", "negative", "film", "filming", "still", "weak", "fujifilm_crystal_archive_typeii", "status_M", 1.0, "D55", "D50"),
    "fujifilm_pro_400h": ("Fujifilm Pro 400H", "negative", "film", "filming", "still", "strong", "fujifilm_crystal_archive_typeii", "status_M", 1.0, "D55", "D50"),
    "fujifilm_xtra_400": ("Fujifilm X-Tra 400", "negative", "film", "filming", "still", "weak", "fujifilm_crystal_archive_typeii", "status_M", 1.0, "D55", "D50"),
    "fujifilm_provia_100f": ("Fujifilm Provia 100F", "positive", "film", "filming", "still", "strong", None, "status_A", 0.2, "D55", "D50"),
    "fujifilm_velvia_100": ("Fujifilm Velvia 100", "positive", "film", "filming", "still", "strong", None, "status_A", 0.2, "D55", "D50"),
    "kodak_ektachrome_100": ("Kodak Ektachrome 100", "positive", "film", "filming", "still", "strong", None, "status_A", 0.2, "D55", "D50"),
    "kodak_kodachrome_64": ("Kodak Kodachrome 64", "positive", "film", "filming", "still", "weak", None, "status_A", 0.2, "D55", "D50"),
    "kodak_ektar_100": ("Kodak Ektar 100", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_gold_200": ("Kodak Gold 200", "negative", "film", "filming", "still", "weak", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_portra_160": ("Kodak Portra 160", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_portra_400": ("Kodak Portra 400", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_portra_800": ("Kodak Portra 800", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_portra_800_push1": ("Kodak Portra 800 (Push 1)", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_portra_800_push2": ("Kodak Portra 800 (Push 2)", "negative", "film", "filming", "still", "strong", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_ultramax_400": ("Kodak Ultramax 400", "negative", "film", "filming", "still", "weak", "kodak_portra_endura", "status_M", 0.2, "D55", "D50"),
    "kodak_verita_200d": ("Kodak Verita 200D", "negative", "film", "filming", "cine", "strong", "kodak_2383", "status_M", 0.2, "D55", "D50"),
    "kodak_vision3_50d": ("Kodak Vision3 50D", "negative", "film", "filming", "cine", "strong", "kodak_2383", "status_M", 0.2, "D55", "D50"),
    "kodak_vision3_250d": ("Kodak Vision3 250D", "negative", "film", "filming", "cine", "strong", "kodak_2383", "status_M", 0.2, "D55", "D50"),
    "kodak_vision3_200t": ("Kodak Vision3 200T", "negative", "film", "filming", "cine", "strong", "kodak_2383", "status_M", 0.2, "T", "D50"),
    "kodak_vision3_500t": ("Kodak Vision3 500T", "negative", "film", "filming", "cine", "strong", "kodak_2383", "status_M", 0.2, "T", "D50"),
    "kodak_2383": ("Kodak Vision 2383", "negative", "film", "printing", "cine", "strong", None, "status_A", 1.0, "TH-KG3", "K75P"),
    "kodak_2393": ("Kodak Vision Premier 2393", "negative", "film", "printing", "cine", "strong", None, "status_A", 1.0, "TH-KG3", "K75P"),
    "fujifilm_crystal_archive_typeii": ("Fujifilm Crystal Archive Type II", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
    "kodak_ektacolor_edge": ("Kodak Ektacolor Edge", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
    "kodak_endura_premier": ("Kodak Professional Endura Premier", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
    "kodak_portra_endura": ("Kodak Professional Portra Endura", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
    "kodak_supra_endura": ("Kodak Professional Supra Endura", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
    "kodak_ultra_endura": ("Kodak Professional Ultra Endura", "negative", "paper", "printing", "still", "strong", None, "status_A", 1.0, "TH-KG3", "D50"),
}

KEYS = ("name", "type", "support", "stage", "use", "antihalation", "target_print", "densitometer",
        "log_sensitivity_density_over_min", "reference_illuminant", "viewing_illuminant")


def info_block(stock):
    def text(v):
        return "null" if v is None else repr(v) if isinstance(v, float) else f'"{v}"'
    values = INFO[stock]
    members = [("stock", text(stock))] + [(k, text(v)) for k, v in zip(KEYS[:7], values[:7])]
    members += [("channel_model", '"color"')] + [(k, text(v)) for k, v in zip(KEYS[7:], values[7:])]
    body = ",\n".join(f'        "{k}": {v}' for k, v in members)
    return '    "info": {\n' + body + "\n    },\n"


def generated_file(project, stock):
    kind, suffix = INFO[stock][1], "_uc"
    if kind == "positive" or (INFO[stock][3] == "filming" and INFO[stock][6] is None):
        suffix = "_u"
    return os.path.join(project, "data", "profiles_generated", stock + suffix + ".json")


def promote(project, stock):
    with open(generated_file(project, stock), encoding="utf-8") as f:
        text = f.read()
    start = text.index('    "info": {\n')
    end = text.index("\n    },\n", start) + len("\n    },\n")
    text = text[:start] + info_block(stock) + text[end:]
    out = os.path.join(project, "assets", "profiles", stock + ".json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".tmp", out)
    print(f"promoted {stock}")


def main():
    project = sys.argv[1]
    for stock in sys.argv[2:]:
        promote(project, stock)


if __name__ == "__main__":
    main()
